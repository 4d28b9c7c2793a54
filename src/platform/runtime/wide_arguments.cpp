/*
 * Turns the narrow argument and environment strings into wide ones. WidenArguments measures every
 * string, makes one allocation, then has WidenInto write the strings back to back, the end of one
 * being the start of the next. WidenInto takes ASCII bytes as they are and asks DecodeMultiByte
 * about the rest, escaping a single byte where that returns 0.
 */
#include "wide_arguments.h"

#include "byte_escape.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::runtime {
namespace {

bool IsContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0U) == 0x80U;
}

// Length of the valid UTF-8 sequence at `p` (2 to 4) with its code point, or 0 if the
// byte at `p` does not start one. Stops at the first byte that breaks the sequence, so it
// never reads past a terminating NUL.
std::size_t DecodeMultiByte(const unsigned char *p, std::uint32_t &codePoint) noexcept
{
    const unsigned char lead = p[0];
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    // C0 and C1 could only begin overlong forms, and F5 and up only values past U+10FFFF, so
    // neither is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1FU;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) {
            return 0;
        }
        // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (p[i] & 0x3FU);
    }
    // The lead ranges still let some bad values through: E0 80 80 gives 0 (overlong), ED A0 80
    // gives 0xD800 and F4 90 80 80 gives 0x110000.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

wchar_t *g_noArguments[] = {nullptr};
wchar_t *g_noEnvironment[] = {nullptr};

}  // namespace

wchar_t *WidenInto(const char *bytes, wchar_t *out) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    while (*p != 0) {
        std::uint32_t codePoint = *p;
        std::size_t length = 1;
        if (codePoint >= 0x80) {
            length = DecodeMultiByte(p, codePoint);
            if (length == 0) {
                // Only this byte is consumed, so the next one gets its own chance to start a
                // sequence: FF 41 becomes U+DCFF, then 'A'.
                codePoint = static_cast<std::uint32_t>(kByteEscapeBase) + *p;
                length = 1;
            }
        }
        *out++ = static_cast<wchar_t>(codePoint);
        p += length;
    }
    *out++ = L'\0';
    return out;
}

WideArguments WidenArguments(int argc, char **argv, char **envp) noexcept
{
    const WideArguments none{0, g_noArguments, g_noEnvironment, nullptr};
    const std::size_t args = argc > 0 ? static_cast<std::size_t>(argc) : 0;
    std::size_t envs = 0;
    while (envp != nullptr && envp[envs] != nullptr) {
        ++envs;
    }

    // One block: both vectors with their closing null pointers, then the text, in which each
    // byte widens to at most one character.
    const std::size_t slots = args + 1 + envs + 1;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < args; ++i) {
        characters += std::strlen(argv[i]) + 1;
    }
    for (std::size_t i = 0; i < envs; ++i) {
        characters += std::strlen(envp[i]) + 1;
    }
    std::size_t slotBytes = 0;
    std::size_t textBytes = 0;
    std::size_t blockBytes = 0;
    // A wrapped size would give a block too small for the writes below.
    if (__builtin_mul_overflow(slots, sizeof(wchar_t *), &slotBytes) ||
        __builtin_mul_overflow(characters, sizeof(wchar_t), &textBytes) ||
        __builtin_add_overflow(slotBytes, textBytes, &blockBytes)) {
        return none;
    }
    void *block = std::malloc(blockBytes);
    if (block == nullptr) {
        return none;
    }

    auto **vectors = static_cast<wchar_t **>(block);
    // Pointers come first because their alignment is the stricter.
    auto *text = reinterpret_cast<wchar_t *>(vectors + slots);
    for (std::size_t i = 0; i < args; ++i) {
        vectors[i] = text;
        text = WidenInto(argv[i], text);
    }
    vectors[args] = nullptr;
    // Skips argv's closing null: with two arguments the environment starts at slot 3.
    wchar_t **environment = vectors + args + 1;
    for (std::size_t i = 0; i < envs; ++i) {
        environment[i] = text;
        text = WidenInto(envp[i], text);
    }
    environment[envs] = nullptr;
    return {static_cast<int>(args), vectors, environment, block};
}

}  // namespace platform::runtime
