#include <platform/wide_arguments.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint32_t kEscapeBase = 0xDC00;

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
    static_assert(kBlock % sizeof(std::uint64_t) == 0);
    unsigned char block[kBlock];
    std::memcpy(block, bytes, kBlock);
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < kBlock; i += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + i, sizeof word);
        high |= word & 0x8080808080808080U;
    }
    if (high != 0) {
        return false;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        out[i] = static_cast<wchar_t>(block[i]);
    }
    return true;
}

// Widens the ASCII run at the start of bytes[0, length) block by block; returns how many
// bytes it took. Environments run to kilobytes of short ASCII strings, so this is most of
// the start-up's work.
std::size_t WidenAsciiPrefix(const unsigned char *bytes, std::size_t length, wchar_t *out)
{
    constexpr std::size_t kLarge = 16;
    constexpr std::size_t kSmall = 8;
    std::size_t done = 0;
    while (length - done >= kLarge && WidenAsciiBlock<kLarge>(bytes + done, out + done)) {
        done += kLarge;
    }
    if (length - done >= kSmall && WidenAsciiBlock<kSmall>(bytes + done, out + done)) {
        done += kSmall;
    }
    // A last block that covers what is left may overlap what is done: in the ASCII prefix
    // byte i is character i, so widening those bytes again writes the same characters.
    if (done < length && length - done < kSmall && length >= kSmall &&
        WidenAsciiBlock<kSmall>(bytes + length - kSmall, out + length - kSmall)) {
        done = length;
    }
    return done;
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
            *out++ = static_cast<wchar_t>(kEscapeBase + byte);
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

    // Each byte widens to at most one character, so the byte counts bound the block.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < args; ++i) {
        characters += std::strlen(argv[i]) + 1;
    }
    for (std::size_t i = 0; i < envs; ++i) {
        characters += std::strlen(envp[i]) + 1;
    }
    const std::size_t slots = args + 1 + envs + 1;
    std::size_t slotBytes = 0;
    std::size_t textBytes = 0;
    std::size_t blockBytes = 0;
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
    auto *text = reinterpret_cast<wchar_t *>(vectors + slots);
    WideArguments wide{static_cast<int>(args), vectors, vectors + args + 1};
    for (std::size_t i = 0; i < args; ++i) {
        wide.argv[i] = text;
        text = WidenInto(argv[i], std::strlen(argv[i]), text);
    }
    wide.argv[args] = nullptr;
    for (std::size_t i = 0; i < envs; ++i) {
        wide.envp[i] = text;
        text = WidenInto(envp[i], std::strlen(envp[i]), text);
    }
    wide.envp[envs] = nullptr;
    return wide;
}

}  // namespace platform
