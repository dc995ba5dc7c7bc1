// Reply records built key by key in their documented order.
#pragma once

#include <utility>

#include "common/value/json.hpp"

namespace blevantor::detail {

// The keys of one record are distinct literals, so each is appended without the duplicate
// search of a keyed insert: replies hold hundreds of these records.
class Record {
 public:
  explicit Record(std::size_t keys) : j_(common::Json::object()) { map().reserve(keys); }
  Record& add(const char* key, common::Json value) {
    map().emplace_back(key, std::move(value));
    return *this;
  }
  common::Json done() { return std::move(j_); }

 private:
  common::Json::object_t& map() { return j_.get_ref<common::Json::object_t&>(); }
  common::Json j_;
};

}  // namespace blevantor::detail
