// sanitizePresetName: what a preset name becomes before it is stored.
#include "PresetName.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

// Input and expected result are std::string and not char pointers because one case contains a NUL
// byte, which would end a C string early.
struct NameCase {
    const char* what;
    std::string given;
    std::string expected;
};

// Repeats a sequence of several bytes, which the count constructor of std::string can't do, as it
// repeats a single char. A count of 0 gives an empty string.
std::string repeat(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// Two bytes and four bytes long, to show that the length limit counts characters and not bytes.
const std::string kEAcute = "\xC3\xA9";            // é
const std::string kEmoji = "\xF0\x9F\x8E\xB8";     // a 4-byte character

class SanitizeName : public ::testing::TestWithParam<NameCase> {};

// The result is sanitised once more and must not change. This pins the order of the steps: if the
// ends were trimmed before the cut to 40, a name could end in a blank that only a second pass
// removes.
TEST_P(SanitizeName, GivesTheStoredForm)
{
    const NameCase& c = GetParam();
    const std::string result = sanitizePresetName(c.given);
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(sanitizePresetName(result), result) << c.what << ": sanitising twice changes the name";
}

// Dropped bytes don't use up the limit, so a slash and 40 letters keep all 40 letters, while 39
// letters and " more" are cut after the blank and then trimmed to 39. Ill-formed UTF-8 is kept as
// it is. Some literals are split because a hex escape takes in each hex digit that follows:
// "\x7Fb" would be one escape, not DEL and a letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeName,
    ::testing::Values(
        NameCase{"empty", "", ""},
        NameCase{"only blanks", "   ", ""},
        NameCase{"only full stops", "...", ""},
        NameCase{"blanks and full stops", " . . ", ""},
        NameCase{"slash dropped", "My/Preset", "MyPreset"},
        NameCase{"all nine forbidden characters", "a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        NameCase{"tab between words", "Big\tRoom", "BigRoom"},
        NameCase{"control bytes and DEL", std::string("a\x01\x1F\x7F" "b\n\r", 7) + std::string(1, '\0') + "c", "abc"},
        NameCase{"leading full stop stays", ".hidden", ".hidden"},
        NameCase{"blanks and stop around", "  Kick . ", "Kick"},
        NameCase{"blanks, slash, stop", "  My/Preset. ", "MyPreset"},
        NameCase{"inner blanks stay", "Drum  Bus", "Drum  Bus"},
        NameCase{"no-break space stays", "\xC2\xA0" "a\xC2\xA0", "\xC2\xA0" "a\xC2\xA0"},
        NameCase{"45 letters cut to 40", std::string(45, 'x'), std::string(40, 'x')},
        NameCase{"dropped slash does not count", "/" + std::string(40, 'y'), std::string(40, 'y')},
        NameCase{"40th unit a blank, trimmed", std::string(39, 'z') + " more", std::string(39, 'z')},
        NameCase{"45 e-acute cut to 40 (80 bytes)", repeat(kEAcute, 45), repeat(kEAcute, 40)},
        NameCase{"emoji count one unit each", repeat(kEmoji, 41), repeat(kEmoji, 40)},
        NameCase{"lead byte at the end", "ab\xC3", "ab\xC3"},
        NameCase{"lead byte then slash", "\xC3/", "\xC3"},
        NameCase{"cut sequence then letter", "\xE2\x82" "A", "\xE2\x82" "A"},
        NameCase{"lone continuation byte", "\x80", "\x80"},
        NameCase{"bytes F8 to FD kept", "\xF8\xFD", "\xF8\xFD"},
        // 0xFF separates and a leading 0xFE ends the host's state chunk,
        // which carries the preset's name; no UTF-8 text holds either byte.
        NameCase{"0xFF dropped", "Kick\xFF" "01", "Kick01"},
        NameCase{"leading 0xFE dropped", "\xFE" "Kick", "Kick"},
        NameCase{"0xFE and 0xFF do not count", "\xFE\xFF" + std::string(40, 'q'), std::string(40, 'q')},
        NameCase{"0xFF ends a sequence early", "\xC3\xFF\xA9", "\xC3\xA9"}));

TEST(SanitizeNameLimits, ConstantsAreTheFileNameRules)
{
    EXPECT_EQ(kPresetNameMaxChars, 40);
    // Nine characters once the escapes are resolved: the doubled backslash and the escaped quote
    // stand for one each.
    EXPECT_EQ(std::string(kForbiddenNameChars), "\\/:*?\"<>|");
}

} // namespace
} // namespace kelvane
