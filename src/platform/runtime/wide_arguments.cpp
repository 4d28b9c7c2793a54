#include <platform/wide_arguments.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// Length of the valid UTF-8 sequence at `p` (2 to 4) with its code point, or 0 if the
// byte at `p` does not start one. Stops at the first byte that breaks the sequence, so it
// never reads past a terminating NUL.
std::size_t DecodeMultiByte(const unsigned char *p, std::uint32_t &codePoint)
{
    const unsigned char lead = p[0];
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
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
        value = (value << 6) | (p[i] & 0x3FU);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

// Widens kBlock bytes if all of them are ASCII, with copies and word tests that the compiler
// turns into a few vector instructions (the copy also keeps the stores from being taken to
// alias the bytes); false, writing nothing, if any is not.
template <std::size_t kBlock>
bool WidenAsciiBlock(const unsigned char *bytes, wchar_t *out)
{
    static_assert(kBlock % sizeof(std::uintptr_t) == 0);
    unsigned char block[kBlock];
    std::memcpy(block, bytes, kBlock);
    constexpr std::uintptr_t kHighBits = ~std::uintptr_t{0} / 0xFF * 0x80;  // 0x80 in each byte
    std::uintptr_t high = 0;
    for (std::size_t i = 0; i < kBlock; i += sizeof(std::uintptr_t)) {
        std::uintptr_t word = 0;
        std::memcpy(&word, block + i, sizeof word);
        high |= word & kHighBits;
    }
    if (high != 0) {
        return false;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        out[i] = static_cast<wchar_t>(block[i]);
    }
    return true;
}

// Widens the ASCII run at the start of bytes[0, length), length >= kBlock, block by block;
// returns how many bytes it took. The last block ends at the end and may overlap what is
// done: in the ASCII prefix byte i is character i, so widening those bytes again writes the
// same characters, and no byte is left for the slow loop.
template <std::size_t kBlock>
std::size_t WidenAsciiBlocks(const unsigned char *bytes, std::size_t length, wchar_t *out)
{
    std::size_t done = 0;
    while (length - done >= kBlock && WidenAsciiBlock<kBlock>(bytes + done, out + done)) {
        done += kBlock;
    }
    if (done < length && length - done < kBlock &&
        WidenAsciiBlock<kBlock>(bytes + length - kBlock, out + length - kBlock)) {
        done = length;
    }
    return done;
}

// Environments run to kilobytes of short ASCII strings, so this is most of the start-up's
// work: a string of 16 bytes or more goes in blocks of 16, one of 8 to 15 in blocks of 8.
std::size_t WidenAsciiPrefix(const unsigned char *bytes, std::size_t length, wchar_t *out)
{
    if (length >= 16) {
        return WidenAsciiBlocks<16>(bytes, length, out);
    }
    if (length >= 8) {
        return WidenAsciiBlocks<8>(bytes, length, out);
    }
    return 0;
}

// A slot's bytes hold a length before they hold the string's address; copied as bytes, so
// that neither is read through the other's type.
static_assert(sizeof(std::size_t) == sizeof(wchar_t *));

void StashLength(wchar_t **slot, std::size_t length)
{
    std::memcpy(slot, &length, sizeof length);
}

std::size_t TakeLength(wchar_t *const *slot)
{
    std::size_t length = 0;
    std::memcpy(&length, slot, sizeof length);
    return length;
}

wchar_t *g_noArguments[] = {nullptr};
wchar_t *g_noEnvironment[] = {nullptr};

}  // namespace

wchar_t *WidenInto(const char *bytes, std::size_t length, wchar_t *out) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = WidenAsciiPrefix(p, length, out);
    out += i;
    while (i < length) {
        const unsigned char byte = p[i];
        if (byte < 0x80) {
            *out++ = static_cast<wchar_t>(byte);
            ++i;
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t sequence = DecodeMultiByte(p + i, codePoint);
        if (sequence == 0) {
            *out++ = static_cast<wchar_t>(kByteEscapeBase + byte);
            ++i;
        } else {
            *out++ = static_cast<wchar_t>(codePoint);
            i += sequence;
        }
    }
    *out++ = L'\0';
    return out;
}

WideArguments WidenArguments(int argc, char **argv, char **envp) noexcept
{
    const WideArguments none{0, g_noArguments, g_noEnvironment};
    const std::size_t args = argc > 0 ? static_cast<std::size_t>(argc) : 0;
    std::size_t envs = 0;
    while (envp != nullptr && envp[envs] != nullptr) {
        ++envs;
    }
    const std::size_t slots = args + 1 + envs + 1;
    std::size_t slotBytes = 0;
    if (__builtin_mul_overflow(slots, sizeof(wchar_t *), &slotBytes)) {
        return none;
    }

    // The slots come first and hold each string's length until its text is in place, so
    // every string is measured once; the block then grows to take the text behind them.
    auto **vectors = static_cast<wchar_t **>(std::malloc(slotBytes));
    if (vectors == nullptr) {
        return none;
    }
    std::size_t characters = 0;  // each byte widens to at most one character
    auto measure = [&](std::size_t slot, const char *bytes) {
        // rawmemchr, not strlen: the 32-bit static C library picks a vector rawmemchr at
        // start-up but has only a scalar strlen (1,518 instructions against 4,895 over a
        // 1.6 KB environment); on x86-64 both are vector code.
        const auto *end = static_cast<const char *>(rawmemchr(bytes, '\0'));
        const auto length = static_cast<std::size_t>(end - bytes);
        StashLength(vectors + slot, length);
        characters += length + 1;
    };
    for (std::size_t i = 0; i < args; ++i) {
        measure(i, argv[i]);
    }
    for (std::size_t i = 0; i < envs; ++i) {
        measure(args + 1 + i, envp[i]);
    }
    std::size_t textBytes = 0;
    std::size_t blockBytes = 0;
    void *block = nullptr;
    if (__builtin_mul_overflow(characters, sizeof(wchar_t), &textBytes) ||
        __builtin_add_overflow(slotBytes, textBytes, &blockBytes) ||
        (block = std::realloc(vectors, blockBytes)) == nullptr) {
        std::free(vectors);
        return none;
    }

    vectors = static_cast<wchar_t **>(block);
    auto *text = reinterpret_cast<wchar_t *>(vectors + slots);
    auto widen = [&](std::size_t slot, const char *bytes) {
        const std::size_t length = TakeLength(vectors + slot);
        vectors[slot] = text;
        text = WidenInto(bytes, length, text);
    };
    for (std::size_t i = 0; i < args; ++i) {
        widen(i, argv[i]);
    }
    vectors[args] = nullptr;
    for (std::size_t i = 0; i < envs; ++i) {
        widen(args + 1 + i, envp[i]);
    }
    vectors[slots - 1] = nullptr;
    return {static_cast<int>(args), vectors, vectors + args + 1};
}

}  // namespace platform
