#include "byte_escape.h"
#include "output_stream.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>

namespace platform::runtime {
namespace {

constexpr std::size_t kLongestCharacter = 4;  // bytes of UTF-8
constexpr std::uint32_t kReplacement = 0xFFFD;

// The conversions formatted, by the letter after '%'; the one list of them.
enum class Conversion { Signed, Unsigned, Percent, Unknown };

Conversion ConversionOf(wchar_t letter)
{
    switch (letter) {
    case L'd':
    case L'i':
        return Conversion::Signed;
    case L'u':
        return Conversion::Unsigned;
    case L'%':
        return Conversion::Percent;
    default:
        return Conversion::Unknown;
    }
}

// Checked before anything is formatted, so a call either writes all of itself or nothing.
bool KnownConversions(const wchar_t *format)
{
    for (const wchar_t *p = format; *p != L'\0'; ++p) {
        if (*p == L'%' && ConversionOf(*++p) == Conversion::Unknown) {
            return false;
        }
    }
    return true;
}

// wchar_t is signed on some targets (x86) and unsigned on others (ARM); as an unsigned
// 32-bit value a negative character lies past every code point, so one test covers both.
std::uint32_t CodeOf(wchar_t character)
{
    return static_cast<std::uint32_t>(character);
}

// A code point that is not a surrogate: what UTF-8 can carry.
bool IsScalarValue(std::uint32_t value)
{
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Writes the UTF-8 form of a character past ASCII at `out`; returns its length.
std::size_t Encode(wchar_t character, char *out)
{
    if (character >= kByteEscapeBase + 0x80 && character <= kByteEscapeBase + 0xFF) {
        out[0] = static_cast<char>(character - kByteEscapeBase);
        return 1;
    }
    const std::uint32_t code = CodeOf(character);
    const std::uint32_t value = IsScalarValue(code) ? code : kReplacement;
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (value >> 18));
    out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (value & 0x3F));
    return 4;
}

// Holds the buffer position in a member of its own while it formats: kept in the stream, it
// is reloaded and stored again around every byte, since a char store may alias it.
class Formatter {
public:
    explicit Formatter(OutputStream &stream) : stream_(stream), used_(stream.used) {}

    void Put(wchar_t character)
    {
        if (CodeOf(character) < 0x80) [[likely]] {
            if (used_ == kOutputBufferSize) {
                Drain();
            }
            stream_.buffer[used_++] = static_cast<char>(character);
        } else {
            // Whole or not at all, so a write never ends inside a character.
            char bytes[kLongestCharacter];
            const std::size_t length = Encode(character, bytes);
            if (kOutputBufferSize - used_ < length) {
                Drain();
            }
            for (std::size_t i = 0; i < length; ++i) {
                stream_.buffer[used_++] = bytes[i];
            }
        }
        ++characters_;
        if (character == L'\n' && stream_.lineBuffered) {
            Drain();
        }
    }

    void Decimal(unsigned magnitude, bool negative)
    {
        wchar_t digits[std::numeric_limits<unsigned>::digits10 + 1];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) {
            Put(L'-');
        }
        while (count > 0) {
            Put(digits[--count]);
        }
    }

    // Leaves the position in the stream; the call's result.
    int Finish()
    {
        stream_.used = used_;
        if (failed_) {
            return -1;
        }
        if (characters_ > INT_MAX) {
            errno = EOVERFLOW;
            return -1;
        }
        return static_cast<int>(characters_);
    }

private:
    void Drain()
    {
        // Marked before the call's own text joins what is buffered, so that a signal handler's
        // exit() on this thread never writes part of a call (platform/wide_output.h).
        stream_.writing = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        stream_.used = used_;
        if (!Flush(stream_)) {
            failed_ = true;
        }
        used_ = 0;
    }

    OutputStream &stream_;
    std::size_t used_;
    std::size_t characters_ = 0;
    bool failed_ = false;
};

}  // namespace

int FormatInto(OutputStream &stream, const wchar_t *format, std::va_list args)
{
    if (!KnownConversions(format)) {
        errno = EINVAL;
        return -1;
    }
    Formatter out(stream);
    for (const wchar_t *p = format; *p != L'\0'; ++p) {
        if (*p != L'%') {
            out.Put(*p);
            continue;
        }
        switch (ConversionOf(*++p)) {
        case Conversion::Signed: {
            const int value = va_arg(args, int);
            // Negated as unsigned, so INT_MIN has its magnitude too.
            const auto bits = static_cast<unsigned>(value);
            out.Decimal(value < 0 ? 0U - bits : bits, value < 0);
            break;
        }
        case Conversion::Unsigned:
            out.Decimal(va_arg(args, unsigned), false);
            break;
        case Conversion::Percent:
            out.Put(L'%');
            break;
        case Conversion::Unknown:  // refused by KnownConversions before the loop
            break;
        }
    }
    return out.Finish();
}

bool Flush(OutputStream &stream)
{
    stream.writing = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    bool written = true;
    std::size_t done = 0;
    while (done < stream.used) {
        const ssize_t n = stream.write(stream.descriptor, stream.buffer + done, stream.used - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // Interrupted: again. Would block (EWOULDBLOCK too), as a full non-blocking pipe does:
        // again once there is room.
        const bool again = n < 0 && (errno == EINTR ||
                                     (errno == EAGAIN && stream.waitWritable(stream.descriptor)));
        if (!again) {
            // Nothing more will be taken (a zero count, too, would only repeat): drop it.
            written = false;
            break;
        }
    }
    stream.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stream.writing = false;
    return written;
}

}  // namespace platform::runtime
