// The window-free side of the editor's presets: the factory table, keys and
// their lookup, the arrows' wrap, the header's name text, the menu's rows,
// geometry and hit test, and the save dialog's name handling.
#include "PresetMenu.hpp"
#include "SaveDialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvane;

namespace {

// Checks the preset code on lists built in memory, with no preset files read or written. The
// helper gives the made-up user presets default values and a path, then lets fillPresetList put
// them behind the ten factory entries, so user entries start at index 10. The tests use such lists
// for key lookup, header text, name proposals and collisions. The menu tests need only the factory
// and total counts: rows are built first, and geometry and hit test are then derived from those
// rows.
std::vector<PresetEntry> listWithUsers(const std::vector<std::string>& userNames)
{
    std::vector<UserPresetFile> users;
    for (const std::string& n : userNames) {
        UserPresetFile u;
        u.name = n;
        u.path = "/presets/" + n + ".qmpreset";
        for (uint32_t p = 0; p < kInputParamCount; ++p)
            u.values[p] = kParamSpecs[p].defaultValue;
        users.push_back(u);
    }
    std::vector<PresetEntry> list;
    EXPECT_EQ(fillPresetList(list, users), kFactoryPresetCount);
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Factory presets

TEST(FactoryPresets, TenInOrderWithInitAtTheDefaults)
{
    // The order matters beyond this test: others address entries by position, such as 5 for "Kick
    // Focus" and 8 for "Mix Bus Punch".
    const char* names[] = { "Init", "Drum Bus Punch", "Tight & Dry Drums", "Big Room Sustain", "Snare Crack",
                            "Kick Focus", "Soften Transients", "Acoustic Pluck", "Mix Bus Punch", "Bass Definition" };
    for (int i = 0; i < kFactoryPresetCount; ++i)
        EXPECT_STREQ(kFactoryPresets[i].name, names[i]);
    for (uint32_t p = 0; p < kInputParamCount; ++p)
        EXPECT_EQ(kFactoryPresets[0].values[p], kParamSpecs[p].defaultValue) << kParamSpecs[p].symbol;
}

TEST(FactoryPresets, EveryValueIsOneItsParameterCanTake)
{
    for (const FactoryPreset& f : kFactoryPresets) {
        for (uint32_t p = 0; p < kInputParamCount; ++p) {
            SCOPED_TRACE(std::string(f.name) + " " + kParamSpecs[p].symbol);
            const float v = f.values[p];
            EXPECT_GE(v, kParamSpecs[p].minimum);
            EXPECT_LE(v, kParamSpecs[p].maximum);
            // These kinds hold whole numbers in a float, so rounding must leave the value exactly
            // as it is.
            if (kParamSpecs[p].kind == kKindInteger || kParamSpecs[p].kind == kKindToggle) {
                EXPECT_EQ(v, std::round(v));
            }
        }
    }
    // A few values of the table, one per group of parameters.
    EXPECT_EQ(kFactoryPresets[8].values[kParamKelvane], -40.0f);
    EXPECT_EQ(kFactoryPresets[3].values[kParamOutput], -1.0f);
    EXPECT_EQ(kFactoryPresets[5].values[kParamLoAttack], 60.0f);
    EXPECT_EQ(kFactoryPresets[2].values[kParamMidSustain], -70.0f);
    EXPECT_EQ(kFactoryPresets[9].values[kParamXhigh], 3000.0f);
    EXPECT_EQ(kFactoryPresets[8].values[kParamHiShape], 2.0f);
    EXPECT_EQ(kFactoryPresets[1].values[kParamClip], 1.0f);
}

// ---------------------------------------------------------------------------
// The list, keys and lookup

TEST(PresetList, FactoryEntriesFirstThenUserEntriesWithTheirPaths)
{
    // The user preset "Init" shares its name with factory entry 0 on purpose: only the "user:"
    // prefix of its key tells the two apart.
    const std::vector<PresetEntry> list = listWithUsers({ "Drums", "Init" });
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[5].name, "Kick Focus");
    EXPECT_FALSE(list[5].isUser);
    EXPECT_TRUE(list[5].path.empty());
    EXPECT_EQ(list[10].name, "Drums");
    EXPECT_TRUE(list[10].isUser);
    EXPECT_EQ(list[10].path, "/presets/Drums.qmpreset");
    EXPECT_EQ(presetKey(list[0]), "Init");
    EXPECT_EQ(presetKey(list[11]), "user:Init");
    EXPECT_EQ(listWithUsers({}).size(), 10u);
}

TEST(PresetList, KeysFindTheirEntryByteForByte)
{
    // User entries land at 10 "Drums", 11 "Init", 12 "Drums" again and 13 with an empty name.
    const std::vector<PresetEntry> list = listWithUsers({ "Drums", "Init", "Drums", "" });
    const struct { const char* key; int32_t index; } cases[] = {
        { "Kick Focus", 5 },
        { "kick focus", -1 },
        { "Kick Focus ", -1 },
        { "user:Kick Focus", -1 }, // a user key never names a factory entry
        { "Init", 0 },
        { "user:Init", 11 },        // nor a factory key a user entry
        { "user:Drums", 10 },       // the first of two of a name
        { "user:", 13 },            // a user entry with an empty name
        { "", -1 },
        { "Drums", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findPresetIndex(list, c.key), c.index) << c.key;
    EXPECT_EQ(findPresetIndex({}, "Init"), -1);
}

TEST(PresetList, ArrowsWrapAtBothEnds)
{
    const int32_t n = 12;
    EXPECT_EQ(wrapPresetIndex(11 + 1, n), 0);  // next on the last entry
    EXPECT_EQ(wrapPresetIndex(0 - 1, n), 11);  // previous on "Init"
    EXPECT_EQ(wrapPresetIndex(-1 + 1, n), 0);  // next without a selection
    // -2 wraps to 10. The % operator alone would not do, since in C++ -2 % 12 is -2.
    EXPECT_EQ(wrapPresetIndex(-1 - 1, n), 10); // previous without one: the last but one
    EXPECT_EQ(wrapPresetIndex(-1 - 1, 10), 8); // "Mix Bus Punch" without user presets
    EXPECT_EQ(wrapPresetIndex(25, n), 1);
    EXPECT_EQ(wrapPresetIndex(5, n), 5);
}

TEST(PresetList, HeaderTextMarksEditsBeyondAThousandth)
{
    const std::vector<PresetEntry> list = listWithUsers({ "Drums" });
    float values[kInputParamCount];
    for (uint32_t p = 0; p < kInputParamCount; ++p)
        values[p] = kFactoryPresets[0].values[p];

    EXPECT_EQ(presetDisplayText(list, 0, "Init", values), "Init");
    values[kParamKelvane] = 0.001f; // (|0| + 1) * 0.001: not more
    EXPECT_EQ(presetDisplayText(list, 0, "Init", values), "Init");
    // The tolerance is (|preset value| + 1) * 0.001: the added 1 keeps it above zero for a preset
    // value of 0, and the product lets it grow with large values such as frequencies.
    values[kParamKelvane] = 0.0011f;
    EXPECT_EQ(presetDisplayText(list, 0, "Init", values), "Init *");
    values[kParamKelvane] = 0.0f;
    values[kParamXhigh] = 4003.9f; // 4001 * 0.001 is about 4 Hz
    EXPECT_EQ(presetDisplayText(list, 0, "Init", values), "Init");
    values[kParamXhigh] = 4004.1f;
    EXPECT_EQ(presetDisplayText(list, 0, "Init", values), "Init *");
    // Back to the default, or the user preset checked next, which holds the defaults too, would
    // already show as edited.
    values[kParamXhigh] = 4000.0f;

    EXPECT_EQ(presetDisplayText(list, 10, "user:Drums", values), "Drums");
    values[kParamLoAttack] = 31.0f;
    EXPECT_EQ(presetDisplayText(list, 10, "user:Drums", values), "Drums *");
    // Without a selection: the key as free text, never marked.
    EXPECT_EQ(presetDisplayText(list, -1, "user:Gone", values), "Gone");
    // Text without the "user:" prefix is shown whole; if nothing is left after the prefix,
    // "Custom" stands in.
    EXPECT_EQ(presetDisplayText(list, -1, "Some Text", values), "Some Text");
    EXPECT_EQ(presetDisplayText(list, -1, "user:", values), "Custom");
    EXPECT_EQ(presetDisplayText(list, -1, "", values), "Custom");
}

// ---------------------------------------------------------------------------
// Preset menu

TEST(PresetMenu, RowsAndGeometryFollowTheNumberOfUserPresets)
{
    // The arguments are the factory count and the total count, so 10 and 10 means no user presets.
    // That gives a header, ten presets, a second header, the note and the folder row: 14 rows.
    std::vector<PresetMenuRow> rows = buildPresetMenuRows(10, 10);
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0].kind, kRowHeader);
    EXPECT_EQ(rows[1].kind, kRowPreset);
    EXPECT_EQ(rows[1].y, 24.0f);
    EXPECT_EQ(rows[11].kind, kRowHeader);
    EXPECT_EQ(rows[11].index, 1);
    EXPECT_EQ(rows[12].kind, kRowEmptyNote);
    EXPECT_EQ(rows[13].kind, kRowOpenFolder);
    PresetMenuGeometry g = presetMenuGeometry(rows);
    // 24 for the first header, 10 * 26 for the presets, 30 for the second header, 26 for the note
    // and 32 for the folder row make 372. The list adds 6 units above and below, hence 384.
    EXPECT_EQ(g.contentHeight, 372.0f);
    EXPECT_EQ(g.listHeight, 384.0f);
    EXPECT_EQ(g.maxScroll, 0.0f);

    g = presetMenuGeometry(buildPresetMenuRows(10, 11));
    // The first user preset takes the place of the note, which is equally high, so the content
    // stays at 372. From here each further preset adds 26.
    EXPECT_EQ(g.contentHeight, 346.0f + 26.0f);
    g = presetMenuGeometry(buildPresetMenuRows(10, 20));
    EXPECT_EQ(g.contentHeight, 606.0f);
    EXPECT_EQ(g.maxScroll, 0.0f);
    g = presetMenuGeometry(buildPresetMenuRows(10, 21));
    EXPECT_EQ(g.contentHeight, 632.0f);
    // 632 + 12 would be 644, but the list stops at 640; the 4 units cut off are what can be
    // scrolled.
    EXPECT_EQ(g.listHeight, 640.0f);
    EXPECT_EQ(g.maxScroll, 4.0f);

    EXPECT_EQ(clampMenuScroll(-40.0f, 4.0f), 0.0f);
    EXPECT_EQ(clampMenuScroll(40.0f, 4.0f), 4.0f);
    EXPECT_EQ(clampMenuScroll(40.0f, 0.0f), 0.0f);
}

TEST(PresetMenu, HitTestFindsRowsAndTheDeleteZones)
{
    const std::vector<PresetMenuRow> rows = buildPresetMenuRows(10, 12); // two user presets
    auto hit = [&](float x, float y, float scroll = 0.0f, int32_t armed = -1) {
        return presetMenuHitTest(rows, 10, scroll, armed, x, y);
    };
    // Rows start 6 units under the box's top edge.
    EXPECT_EQ(hit(400, 52).kind, -1);
    // The box begins at y 50, so 52 above falls in the padding and 56 is the first unit of the
    // header.
    EXPECT_EQ(hit(400, 56).kind, kRowHeader);
    EXPECT_EQ(hit(310, 100).kind, -1); // beside the box
    EXPECT_EQ(hit(604, 100).kind, -1);
    // Past the padding, the header and five rows of 26, then one unit into the sixth preset, which
    // has index 5.
    PresetMenuHit h = hit(400, 56 + 24 + 5 * 26 + 1);
    EXPECT_EQ(h.kind, kRowPreset);
    EXPECT_EQ(h.index, 5);
    // Factory rows have no delete zone.
    EXPECT_FALSE(hit(570, 56 + 24 + 5 * 26 + 1).deleteZone);
    // The first user row: the cross zone from x 564, from 522 once armed.
    const float userY = 56 + 24 + 10 * 26 + 30 + 1;
    h = hit(564, userY);
    // The index counts through the whole list, so the first user row is 10, not 0.
    EXPECT_EQ(h.index, 10);
    EXPECT_TRUE(h.deleteZone);
    EXPECT_FALSE(hit(540, userY).deleteZone);
    // The armed argument is a list index too: 10 widens the zone of this row alone.
    EXPECT_TRUE(hit(522, userY, 0, 10).deleteZone);
    EXPECT_FALSE(hit(521, userY, 0, 10).deleteZone);
    EXPECT_FALSE(hit(540, userY + 26, 0, 10).deleteZone); // another row's zone is unchanged
    EXPECT_EQ(hit(400, userY + 2 * 26).kind, kRowOpenFolder);
    // Scrolled by 26: the same screen point is one row further down.
    EXPECT_EQ(hit(400, 56 + 24 + 5 * 26 + 1, 26).index, 6);
    // Below the content and the box.
    const float bottom = 50 + presetMenuGeometry(rows).listHeight;
    // Twelve presets make 398 units of content, ending at y 454, and a box ending at 460. So 457
    // lies in the lower padding and 460 is already outside.
    EXPECT_EQ(hit(400, bottom - 3).kind, -1);
    EXPECT_EQ(hit(400, bottom).kind, -1);
}

// ---------------------------------------------------------------------------
// Save dialog names

TEST(SaveDialogName, ProposedNameIsTheSelectedUserPresetOrTheFirstFreeNumber)
{
    std::vector<PresetEntry> list = listWithUsers({});
    EXPECT_EQ(proposedPresetName(list, 10, 0), "My Preset 1");
    list = listWithUsers({ "Drums", "My Preset 1", "MY PRESET 2" });
    // "MY PRESET 2" blocks number 2 despite its capitals, so 3 is the first free one. A selected
    // factory preset, here 3, counts like no selection.
    EXPECT_EQ(proposedPresetName(list, 10, 3), "My Preset 3");
    EXPECT_EQ(proposedPresetName(list, 10, -1), "My Preset 3");
    EXPECT_EQ(proposedPresetName(list, 10, 10), "Drums");

    std::vector<std::string> all;
    for (int n = 1; n <= 999; ++n)
        all.push_back("My Preset " + std::to_string(n));
    list = listWithUsers(all);
    // The search ends at 999 even when that is taken, so a proposed name can collide with an
    // existing one.
    EXPECT_EQ(proposedPresetName(list, 10, 0), "My Preset 999");
    EXPECT_TRUE(nameCollides("My Preset 999", list, 10));
}

TEST(SaveDialogName, CollisionComparesTheSanitisedNameWithAsciiCaseFolded)
{
    const std::vector<PresetEntry> list = listWithUsers({ "Drums", "CAF\xC3\x89", "Kick" });
    EXPECT_TRUE(nameCollides("drums", list, 10));
    EXPECT_TRUE(nameCollides("  Kick  ", list, 10));
    // The slash is dropped before comparing, which leaves "Kick".
    EXPECT_TRUE(nameCollides("Ki/ck", list, 10));
    // The accented letters differ in their second byte, 0x89 against 0xA9, and bytes outside A-Z
    // are compared as they are.
    EXPECT_FALSE(nameCollides("caf\xC3\xA9", list, 10)); // only A-Z fold
    EXPECT_TRUE(nameCollides("caf\xC3\x89", list, 10));
    EXPECT_FALSE(nameCollides("Init", list, 10)); // factory names never collide
    EXPECT_FALSE(nameCollides("", list, 10));
    // An empty name gets no special treatment: it collides once a user entry has an empty name.
    EXPECT_TRUE(nameCollides("", listWithUsers({ "" }), 10));
}

TEST(SaveDialogName, TypingCountsAndRemovesWholeCharacters)
{
    std::string s = "Caf\xC3\xA9";
    // Five bytes but four characters, since the accented letter takes two; removing it must take
    // both, or half a character would remain.
    EXPECT_EQ(utf8CharCount(s), 4);
    removeLastUtf8Char(s);
    EXPECT_EQ(s, "Caf");
    s = "\xF0\x9F\x98\x80";
    removeLastUtf8Char(s);
    EXPECT_EQ(s, "");
    // Removing from an empty string has to be harmless.
    removeLastUtf8Char(s);
    EXPECT_EQ(s, "");
    s = "\x80\x80"; // stray continuation bytes go as one
    removeLastUtf8Char(s);
    EXPECT_EQ(s, "");

    EXPECT_EQ(encodeUtf8('x'), "x");
    // The four lengths of UTF-8 in turn, from one byte for 'x' to four for 0x1F600. Here 0xE9
    // splits into 00011 and 101001, giving C3 and A9.
    EXPECT_EQ(encodeUtf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(encodeUtf8(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(encodeUtf8(0x1F600), "\xF0\x9F\x98\x80");
    // Zero, surrogates and values above 0x10FFFF are no characters to type, and yield an empty
    // string.
    EXPECT_EQ(encodeUtf8(0), "");
    EXPECT_EQ(encodeUtf8(0xD800), "");
    EXPECT_EQ(encodeUtf8(0x110000), "");

    // Besides the punctuation, control characters are refused. The message prints the code, as
    // many of these have no visible form.
    for (const char* refused : { "/", "\\", ":", "*", "?", "\"", "<", ">", "|", "\x7F", "\x1B", "\r", "\t", "\b" })
        EXPECT_TRUE(isRefusedNameText(refused)) << static_cast<int>(refused[0]);
    // Bytes of multi-byte characters are negative where char is signed, so a plain "below space"
    // test for control characters would wrongly refuse the last two.
    for (const char* accepted : { "a", " ", ".", "\xC3\xA9", "\xF0\x9F\x98\x80" })
        EXPECT_FALSE(isRefusedNameText(accepted)) << accepted;
}
