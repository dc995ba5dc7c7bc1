// Read-only views of one decoded stream frame, so each venue parser is written once: over
// the general Json tree, or over simdjson's DOM, which reads a small frame without an
// allocation per value. The DOM view throws common::TextDecline for what it leaves to the
// general reader.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "common/value/json.hpp"
#include "common/numbers/numbers.hpp"
#include "common/json/simdjson_take.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin::detail {

class JsonView {
 public:
  explicit JsonView(const Json& v) : v_(&v) {}
  bool empty() const { return common::is_empty(*v_); }
  bool is_object() const { return v_->is_object(); }
  bool is_array() const { return v_->is_array(); }
  bool is_null() const { return v_->is_null(); }
  JsonView get(std::string_view key) const { return JsonView(common::get(*v_, key)); }
  template <class F>
  void each(F&& f) const {
    for (const Json& e : *v_) f(JsonView(e));
  }
  bool text_is(std::string_view want) const {
    return v_->is_string() && v_->get_ref<const std::string&>() == want;
  }
  double num() const { return _num(*v_); }
  // The text form of a value, as a message would quote it.
  std::string text() const { return v_->is_string() ? v_->get<std::string>() : common::py_str(*v_); }
  std::optional<std::string> coin() const {
    if (!v_->is_string()) return std::nullopt;
    return coin_of_text(v_->get_ref<const std::string&>());
  }

 private:
  const Json* v_;
};

class DomView {
 public:
  using Type = simdjson::dom::element_type;
  DomView() = default;  // a missing member
  explicit DomView(simdjson::dom::element e) : e_(e), present_(true) {}

  bool empty() const {
    if (!present_) return true;
    switch (e_.type()) {
      case Type::NULL_VALUE: return true;
      case Type::BOOL: return !common::take(e_.get_bool());
      case Type::INT64: return common::take(e_.get_int64()) == 0;
      case Type::UINT64: return common::take(e_.get_uint64()) == 0;
      case Type::DOUBLE: return common::take(e_.get_double()) == 0;
      case Type::STRING: return common::take(e_.get_string()).empty();
      case Type::ARRAY: return common::take(e_.get_array()).size() == 0;
      case Type::OBJECT: return common::take(e_.get_object()).size() == 0;
    }
    return false;
  }
  bool is_object() const { return present_ && e_.type() == Type::OBJECT; }
  bool is_array() const { return present_ && e_.type() == Type::ARRAY; }
  bool is_null() const { return !present_ || e_.type() == Type::NULL_VALUE; }
  // A key given twice gives its last value, as the general reader keeps it.
  DomView get(std::string_view key) const {
    DomView found;
    if (!is_object()) return found;
    for (simdjson::dom::key_value_pair field : common::take(e_.get_object())) {
      if (field.key == key) found = DomView(field.value);
    }
    return found;
  }
  template <class F>
  void each(F&& f) const {
    for (simdjson::dom::element e : common::take(e_.get_array())) f(DomView(e));
  }
  bool text_is(std::string_view want) const {
    return present_ && e_.type() == Type::STRING && common::take(e_.get_string()) == want;
  }
  // _num's rule: numbers as they are, bools as 1 or 0, decimal texts parsed.
  double num() const {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!present_) return kNaN;
    double x = kNaN;
    switch (e_.type()) {
      case Type::BOOL: x = common::take(e_.get_bool()) ? 1.0 : 0.0; break;
      case Type::INT64: x = static_cast<double>(common::take(e_.get_int64())); break;
      case Type::UINT64: x = static_cast<double>(common::take(e_.get_uint64())); break;
      case Type::DOUBLE: x = common::take(e_.get_double()); break;
      case Type::STRING: x = common::parse_decimal(common::take(e_.get_string())).value_or(kNaN); break;
      default: break;
    }
    return std::isfinite(x) ? x : kNaN;
  }
  std::string text() const {
    if (!present_) return common::py_str(Json(nullptr));
    switch (e_.type()) {
      case Type::STRING: return std::string(common::take(e_.get_string()));
      case Type::NULL_VALUE: return common::py_str(Json(nullptr));
      case Type::BOOL: return common::py_str(Json(common::take(e_.get_bool())));
      case Type::INT64: return common::py_str(Json(common::take(e_.get_int64())));
      case Type::UINT64: return common::py_str(Json(common::take(e_.get_uint64())));
      case Type::DOUBLE: return common::py_str(Json(common::take(e_.get_double())));
      default: throw common::TextDecline{};
    }
  }
  std::optional<std::string> coin() const {
    if (!present_ || e_.type() != Type::STRING) return std::nullopt;
    return coin_of_text(common::take(e_.get_string()));
  }

 private:
  simdjson::dom::element e_;
  bool present_ = false;
};

}  // namespace zephrin::detail
