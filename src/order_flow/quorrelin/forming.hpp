// Whether a chart's newest bar is still open at the reference time.
#pragma once

#include "common/value/json.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin::detail {

// The bar of `time` forms while its whole-second time plus `interval` lies after `now`; an
// interval of 0, or a time that is no number, not finite or past 64 bits, never forms.
Forming forming_of(const common::Json& time, double interval, double now);

}  // namespace quorrelin::detail
