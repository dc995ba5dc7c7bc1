// Writing a Bubble's seven keys straight into reply text, as to_json(Bubble) would dump them.
#pragma once

#include "common/json/json_stream.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin::detail {

// The keys and values of an open record, in the Bubble's order.
void write_bubble_fields(common::JsonStream& out, const Bubble& b);

}  // namespace quorrelin::detail
