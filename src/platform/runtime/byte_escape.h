// byte_escape.h - how a byte that is not UTF-8 travels as a wide character.
//
// The start-up turns each such byte b into the lone surrogate kByteEscapeBase + b
// (U+DC80..U+DCFF: only bytes from 0x80 up can fail to be UTF-8), and the output turns that
// character back into b, so an argument goes out as the bytes it came in as.
#pragma once

namespace platform::runtime {

inline constexpr wchar_t kByteEscapeBase = 0xDC00;

}  // namespace platform::runtime
