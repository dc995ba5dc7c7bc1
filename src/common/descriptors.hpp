// The process's descriptor limit: a host or soak with thousands of connections needs more
// than the soft limit a desktop session starts with.
#pragma once

#include <cstddef>

namespace common {

// Raises the soft RLIMIT_NOFILE to the hard one (held to what the kernel takes when the
// hard one is unlimited); the soft limit after.
std::size_t raise_descriptor_limit();

}  // namespace common
