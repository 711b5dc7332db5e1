#include "PresetFormat.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kelvane {

namespace {

constexpr const char kPresetHeader[] = "# KELVANE VZ preset";
constexpr const char kNameKey[] = "name";

// value × 10000 to the nearest integer, halves away from zero. Adding the
// largest double below one half (not 0.5 itself) keeps a product just below
// one half from rounding up. Values beyond the 64-bit range saturate and a
// NaN becomes 0, so every written line holds an integer the reader accepts.
int64_t encodeValue(float value)
{
    const double p = static_cast<double>(value) * kPresetValueScale;
    const double r = p + std::copysign(0.49999999999999994, p);
    if (std::isnan(r))
        return 0;
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (r >= kTwoPow63)
        return std::numeric_limits<int64_t>::max();
    if (r < -kTwoPow63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

void appendDecimal(std::string& out, int64_t n)
{
    char digits[24];
    std::size_t count = 0;
    // Work on the magnitude as unsigned so that the smallest value has one.
    uint64_t m = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        digits[count++] = static_cast<char>('0' + m % 10u);
        m /= 10u;
    } while (m != 0u);
    if (n < 0)
        out.push_back('-');
    while (count > 0)
        out.push_back(digits[--count]);
}

bool isSpaceByte(unsigned char b)
{
    return b == ' ' || (b >= '\t' && b <= '\r');
}

// Decimal text to a signed 64-bit integer as the C runtime's strtoll-family
// readers do it with base 10: leading white space, one optional sign, digits
// up to the first other byte, saturation beyond the range. Returns false
// when no digit was found.
bool readInteger(const char* p, const char* end, int64_t& out)
{
    while (p < end && isSpaceByte(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The magnitude limit differs by one between the two signs.
    const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1u
                                    : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool anyDigit = false;
    bool saturated = false;
    while (p < end && *p >= '0' && *p <= '9') {
        anyDigit = true;
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (!saturated) {
            if (magnitude > (limit - digit) / 10u) {
                saturated = true;
                magnitude = limit;
            } else {
                magnitude = magnitude * 10u + digit;
            }
        }
        ++p;
    }
    if (!anyDigit)
        return false;
    if (negative)
        out = magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    else
        out = static_cast<int64_t>(magnitude);
    return true;
}

int findParameter(const char* key, std::size_t keyLength)
{
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        const char* symbol = kParamSpecs[i].symbol;
        if (std::strlen(symbol) == keyLength && std::memcmp(symbol, key, keyLength) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

std::string serializePreset(const std::string& name, const float* values)
{
    const std::string clean = sanitizePresetName(name);
    std::string text;
    text.reserve(1024);
    text += kPresetHeader;
    text += "\nname=";
    text += clean;
    text += '\n';
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        text += kParamSpecs[i].symbol;
        text += '=';
        appendDecimal(text, encodeValue(values[i]));
        text += '\n';
    }
    return text;
}

bool parsePreset(const std::string& text, std::string& nameOut, float* valuesOut)
{
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        valuesOut[i] = kParamSpecs[i].defaultValue;
    nameOut.clear();
    int accepted = 0;

    const char* const textEnd = text.data() + text.size();
    const char* lineStart = text.data();
    while (lineStart < textEnd) {
        const void* feed = std::memchr(lineStart, '\n', static_cast<std::size_t>(textEnd - lineStart));
        const char* lineEnd = feed != nullptr ? static_cast<const char*>(feed) : textEnd;
        const char* next = feed != nullptr ? lineEnd + 1 : textEnd;

        if (lineEnd > lineStart && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd == lineStart || *lineStart == '#') {
            lineStart = next;
            continue;
        }
        const void* equals = std::memchr(lineStart, '=', static_cast<std::size_t>(lineEnd - lineStart));
        if (equals == nullptr) {
            lineStart = next;
            continue;
        }
        const char* keyEnd = static_cast<const char*>(equals);
        const auto keyLength = static_cast<std::size_t>(keyEnd - lineStart);
        const char* value = keyEnd + 1;

        if (keyLength == sizeof kNameKey - 1 && std::memcmp(lineStart, kNameKey, keyLength) == 0) {
            nameOut = sanitizePresetName(std::string(value, lineEnd));
        } else {
            const int index = findParameter(lineStart, keyLength);
            int64_t number = 0;
            if (index >= 0 && readInteger(value, lineEnd, number)) {
                ++accepted;
                const ParamSpec& row = kParamSpecs[index];
                float v = static_cast<float>(static_cast<double>(number) * 0.0001);
                if (v < row.minimum)
                    v = row.minimum;
                if (v > row.maximum)
                    v = row.maximum;
                valuesOut[index] = v;
            }
        }
        lineStart = next;
    }
    return accepted > 0;
}

} // namespace kelvane
