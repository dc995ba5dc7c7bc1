// SHA-256 digests over libcrypto's EVP interface, written as lowercase hexadecimal: the
// challenge ledger's seals and the names of cached files.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The SHA-256 of the bytes of `data` as 64 lowercase hexadecimal digits; ValueError when
// libcrypto cannot compute it.
std::string sha256_hex(std::string_view data);

}  // namespace common
