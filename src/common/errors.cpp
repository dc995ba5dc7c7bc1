/*
 * Names an exception's type, by kind() for a ValueError or a class derived from it, else from
 * runtime type information.
 */
#include "common/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace common {

std::string error_type_name(const std::exception& e) {
  if (const auto* v = dynamic_cast<const ValueError*>(&e)) return v->kind();
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : typeid(e).name();
  // The demangler allocates with malloc; free accepts the null left by a failure.
  std::free(name);
  return out;
}

}  // namespace common
