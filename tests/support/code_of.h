// code_of.h - a wide character's code for the tests that read one: as an unsigned 32-bit
// value, since wchar_t is signed on some targets (x86) and unsigned on others (ARM), and a
// negative character then lies past every code point, so one comparison covers both.
#pragma once

#include <cstdint>

namespace test_support {

inline std::uint32_t CodeOf(wchar_t character)
{
    return static_cast<std::uint32_t>(character);
}

}  // namespace test_support
