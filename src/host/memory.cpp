/*
 * Passes the call on to the common function of that name.
 */
#include "host/memory.hpp"

#include "common/memory.hpp"

namespace host {

void give_back_memory() { common::give_back_memory(); }

}  // namespace host
