// How a Json value frees what it owns. The library moves every element of a tree onto a
// heap stack before freeing it, so that no nesting depth can exhaust the call stack; on
// trees of many small lists and records that move costs more than building them did.
// Here a value whose lists and records hold only scalars and empty containers is freed in
// place (its elements free nothing that holds more), and only deeper values go through
// the stack, so the depth of recursion stays at two levels whatever the nesting.
// Included only by common/value/json.hpp, right after the library, so that every use of the
// type sees it.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11 &&
                  NLOHMANN_JSON_VERSION_PATCH == 2,
              "common/value/json_release.hpp follows nlohmann/json 3.11.2's value layout: check it against this version");

namespace common::json_release {

using Tree = nlohmann::ordered_json;
using Kind = nlohmann::detail::value_t;

// The value an element of a list or record holds: the element itself, or its member's value.
template <class Element>
auto& element_value(Element& e) {
  if constexpr (std::is_same_v<std::remove_const_t<Element>, Tree>) {
    return e;
  } else {
    return e.second;
  }
}

// Whether freeing `v` recurses at most one level: it is no list or record, or each of its
// elements is a scalar or an empty container.
inline bool flat(const Tree& v) {
  const auto shallow = [](const Tree& e) { return !e.is_structured() || e.empty(); };
  if (v.is_array()) {
    for (const Tree& e : v.get_ref<const Tree::array_t&>()) {
      if (!shallow(e)) return false;
    }
  } else if (v.is_object()) {
    for (const auto& member : v.get_ref<const Tree::object_t&>()) {
      if (!shallow(element_value(member))) return false;
    }
  }
  return true;
}

// Whether each element is a scalar: such a list or record is freed in place at once.
template <class Elements>
bool scalars_only(const Elements& elements) {
  for (const auto& e : elements) {
    if (element_value(e).is_structured()) return false;
  }
  return true;
}

// Moves each element of the list or record that is not flat onto `stack`; the flat ones
// stay, to be freed in place with it. A list or record of scalars (most of them, in large
// trees) has its scalars freed here, so that freeing it later finds nothing to look at.
template <class Elements>
void move_deep(Elements& elements, std::vector<Tree>& stack) {
  for (auto& e : elements) {
    Tree& value = element_value(e);
    if (value.is_array()) {
      Tree::array_t& list = value.get_ref<Tree::array_t&>();
      if (scalars_only(list)) {
        list.clear();
        continue;
      }
    } else if (value.is_object()) {
      Tree::object_t& record = value.get_ref<Tree::object_t&>();
      if (scalars_only(record)) {
        record.clear();
        continue;
      }
    } else {
      continue;
    }
    if (!flat(value)) stack.push_back(std::move(value));
  }
}

template <class T>
void free_one(T* p) {
  std::allocator<T> alloc;
  std::allocator_traits<std::allocator<T>>::destroy(alloc, p);
  std::allocator_traits<std::allocator<T>>::deallocate(alloc, p, 1);
}

// Frees what the value of kind `kind` owns. `Value` is the library's value union (named
// through deduction, as it is private to the library).
template <class Value>
[[gnu::noinline]] void release(Value& value, Kind kind) {
  const bool deep = (kind == Kind::array && !scalars_only(*value.array)) ||
                    (kind == Kind::object && !scalars_only(*value.object));
  if (deep) {
    std::vector<Tree> stack;
    if (kind == Kind::array) {
      move_deep(*value.array, stack);
    } else {
      move_deep(*value.object, stack);
    }
    while (!stack.empty()) {
      Tree current(std::move(stack.back()));
      stack.pop_back();
      if (current.is_array()) {
        move_deep(current.get_ref<Tree::array_t&>(), stack);
        current.get_ref<Tree::array_t&>().clear();
      } else if (current.is_object()) {
        move_deep(current.get_ref<Tree::object_t&>(), stack);
        current.get_ref<Tree::object_t&>().clear();
      }
    }
  }
  switch (kind) {
    case Kind::object: return free_one(value.object);
    case Kind::array: return free_one(value.array);
    case Kind::string: return free_one(value.string);
    case Kind::binary: return free_one(value.binary);
    default: return;
  }
}

}  // namespace common::json_release

NLOHMANN_JSON_NAMESPACE_BEGIN

// Inline, so that freeing a scalar (which owns nothing) costs one comparison.
template <>
inline void ordered_json::json_value::destroy(detail::value_t t) {
  if (t == value_t::object || t == value_t::array || t == value_t::string || t == value_t::binary) {
    common::json_release::release(*this, t);
  }
}

NLOHMANN_JSON_NAMESPACE_END
