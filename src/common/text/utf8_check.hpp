// Strict UTF-8 validation, for readers that must refuse undecodable bytes as a strict
// decoder would (overlong forms, surrogates and code points above U+10FFFF included).
#pragma once

#include <string_view>

namespace common {

bool valid_utf8(std::string_view s);

}  // namespace common
