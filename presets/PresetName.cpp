#include "PresetName.hpp"

#include <cstring>

namespace kelvane {

namespace {

bool isDroppedAsciiByte(unsigned char b)
{
    return b < 0x20 || b == 0x7F || std::memchr(kForbiddenNameChars, b, sizeof kForbiddenNameChars - 1) != nullptr;
}

// Length of the UTF-8 sequence a lead byte opens, or 0 when b opens none.
std::size_t sequenceLength(unsigned char b)
{
    if (b >= 0xC0 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF7)
        return 4;
    return 0;
}

bool isContinuationByte(unsigned char b)
{
    return b >= 0x80 && b <= 0xBF;
}

} // namespace

std::string sanitizePresetName(const std::string& name)
{
    std::string result;
    result.reserve(name.size());
    int units = 0;
    std::size_t i = 0;
    const std::size_t n = name.size();

    while (i < n && units < kPresetNameMaxChars) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            if (!isDroppedAsciiByte(b)) {
                result.push_back(static_cast<char>(b));
                ++units;
            }
            ++i;
            continue;
        }
        // 0xFE and 0xFF never occur in UTF-8 text, and the host's state chunk
        // uses them as its separator and terminator bytes: a name carrying
        // them would corrupt the project the preset key is saved in.
        if (b == 0xFE || b == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(b);
        std::size_t end = i + 1;
        if (length > 0) {
            while (end < n && end - i < length && isContinuationByte(static_cast<unsigned char>(name[end])))
                ++end;
        }
        result.append(name, i, end - i);
        ++units;
        i = end;
    }

    while (!result.empty() && (result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    std::size_t start = 0;
    while (start < result.size() && result[start] == ' ')
        ++start;
    result.erase(0, start);
    return result;
}

} // namespace kelvane
