// The preset road of the Windows module under wine, through its floating
// editor: a factory preset chosen from the menu, a user preset with a
// non-ASCII name typed into the save dialog, both carried by the state chunk
// into a new instance with a new editor, and a two-press delete. User
// presets go to a preset folder below a scratch APPDATA.
#include "PresetStore.hpp"
#include "PresetTestSupport.hpp"
#include "Win32EditorWindow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kelvane_test;

namespace {

constexpr Rgb kAccent{240, 164, 58};

// Truncates the menu row's centre to a whole pixel, fit for both clicks and capture lookups. In
// these tests row 0 is "Init", row 5 "Kick Focus" and row 10 the sole user preset.
int rowMiddle(int index)
{
    return static_cast<int>(menuRowMiddle(index));
}

// Tells whether the menu marks the row at `y` as the current preset, from the one pixel at column
// 338.
bool dotAt(const Image& img, int y)
{
    return colourDistance(img.at(338, y), kAccent) <= 30;
}

// Tests channel ratios instead of distance to one colour, so darker shades of the accent count
// too. For the accent itself, 240, 164, 58: green lies between 108 and 192, blue is under 80. The
// floor on red keeps dark pixels out.
bool orange(Rgb c)
{
    return c.r > 110 && c.g > c.r * 45 / 100 && c.g < c.r * 8 / 10 && c.b < c.r / 3;
}

// The accent warning line under the name field: the save would replace a preset.
int warningPixels(const Image& img)
{
    int n = 0;
    for (int y = 338; y < 351; ++y)
        for (int x = 304; x < 600; ++x)
            n += orange(img.at(x, y)) ? 1 : 0;
    return n;
}

bool fileExistsWide(const std::wstring& path)
{
    // The wide call takes names outside the ANSI code page. Any failure to read the attributes
    // counts as "not there", and a directory would count as there.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each test opens an editor with openEditor, drives it by clicks and keys in client pixels, and
// judges it by captures, by the events it sent and by the preset named in its state chunk.
class Win32Presets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name becomes its APPDATA folder, so no test sees the presets of another.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string appData = kelvane::testhost::nativeModulePath(KELVANE_TEST_SCRATCH_DIR) + "\\" + name;
        const std::wstring wide = kelvane::utf8ToWide(appData);
        ASSERT_EQ(_wputenv_s(L"APPDATA", wide.c_str()), 0);
        folder = appData + "\\vornap\\KELVANE VZ\\Presets";
        // Must hold before the loop below deletes anything: if the store resolved to another
        // folder, the fatal assertion ends SetUp here and that folder's presets survive.
        ASSERT_EQ(kelvane::userPresetFolder(), folder);
        // Files left by an earlier run would shift the menu rows and upset the counts of listed
        // presets.
        for (const kelvane::UserPresetFile& f : kelvane::listUserPresets())
            kelvane::deletePresetFile(f.path);
        // The result is ignored because the call also fails when the folder already exists; a
        // folder that is really absent shows up when writePng fails.
        CreateDirectoryW(kelvane::utf8ToWide(kelvane::testhost::nativeModulePath(KELVANE_TEST_CAPTURE_DIR)).c_str(),
                         nullptr);
    }

    void openEditor(const std::vector<uint8_t>& state = {})
    {
        w = std::make_unique<Win32EditorWindow>();
        ASSERT_TRUE(w->open(kelvane::testhost::clapModulePath(), state)) << w->error();
    }

    std::vector<uint8_t> chunk()
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(w->host.clapPlugin()->saveState(bytes));
        return bytes;
    }

    // A capture once it shows what `pred` expects (or after 4 s), saved
    // under `saveAs` when given.
    Image frameWhen(const std::function<bool(const Image&)>& pred, const std::string& saveAs = "")
    {
        // Up to 40 rounds of 100 ms. When time runs out the last capture is returned although
        // `pred` never held, so callers test the returned image again.
        Image img;
        for (int i = 0; i < 40; ++i) {
            w->pump(100);
            img = w->capture();
            if (!img.empty() && pred(img))
                break;
        }
        if (!saveAs.empty()) {
            const std::string path = kelvane::testhost::nativeModulePath(KELVANE_TEST_CAPTURE_DIR) + "\\" + saveAs + ".png";
            EXPECT_TRUE(img.writePng(path)) << path;
        }
        return img;
    }
    Image frame(const std::string& saveAs = "")
    {
        return frameWhen([](const Image&) { return true; }, saveAs);
    }

    // Pumps first, so that an empty result means the editor stayed quiet for the whole wait, not
    // just that nothing had arrived yet.
    std::vector<EditEvent> eventsAfter(int ms = 400)
    {
        w->pump(ms);
        return w->takeEditorEvents();
    }

    std::string folder;
    std::unique_ptr<Win32EditorWindow> w;
};

TEST_F(Win32Presets, FactoryPresetFromTheMenuComesBackWithTheProject)
{
    openEditor();
    EXPECT_EQ(presetInChunk(chunk()), "Init");
    w->click(436, 31);
    const Image menu = frameWhen([](const Image& i) { return dotAt(i, rowMiddle(0)); }, "win32-menu");
    EXPECT_TRUE(dotAt(menu, rowMiddle(0)));
    w->click(400, rowMiddle(5)); // "Kick Focus"
    const std::vector<EditEvent> ev = eventsAfter(800);
    // Choosing a preset sends begin, value and end for each input parameter, in index order:
    // parameter 4 owns events 12, 13 and 14.
    ASSERT_EQ(ev.size(), 3u * kelvane::kInputParamCount) << toString(ev);
    for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p) {
        EXPECT_EQ(ev[3 * p].kind, EditEvent::Begin) << p;
        EXPECT_EQ(ev[3 * p + 1].id, p);
        EXPECT_EQ(ev[3 * p + 2].kind, EditEvent::End) << p;
    }
    EXPECT_NEAR(ev[3 * kelvane::kParamLoAttack + 1].value, 60.0, 1e-4);
    EXPECT_NEAR(ev[3 * kelvane::kParamXlow + 1].value, 120.0, 1e-4);
    EXPECT_EQ(presetInChunk(chunk()), "Kick Focus");
    const Image chosen = frame("win32-header-factory-preset");

    const std::vector<uint8_t> saved = chunk();
    // The old editor goes first: the assignment in openEditor would otherwise build the new window
    // while the old one still existed.
    w.reset();
    openEditor(saved);
    EXPECT_TRUE(eventsAfter().empty()) << "a restored editor sends no values";
    EXPECT_EQ(presetInChunk(chunk()), "Kick Focus");
    // Waits for a name box identical to the one captured before the restore; a difference of 0
    // means no change.
    EXPECT_EQ(nameBoxDifference(chosen, frameWhen([&](const Image& i) { return nameBoxDifference(chosen, i) == 0; })), 0);
    w->click(436, 31);
    const Image restoredMenu = frameWhen([](const Image& i) { return dotAt(i, rowMiddle(5)); });
    EXPECT_TRUE(dotAt(restoredMenu, rowMiddle(5)));
    EXPECT_FALSE(dotAt(restoredMenu, rowMiddle(0)));
    w->key(VK_ESCAPE);
    EXPECT_TRUE(eventsAfter().empty());
}

TEST_F(Win32Presets, NonAsciiUserPresetIsSavedRestoredAndDeleted)
{
    // The euro sign lies outside Latin-1, and the 8 wide characters become 12 bytes of UTF-8, so a
    // mix-up of encodings or lengths changes the name.
    const std::wstring wideName = L"Caf\u00e9 \u00f1 \u20ac";
    const std::string name = kelvane::wideToUtf8(wideName);
    openEditor();
    w->click(583, 31); // SAVE
    frame("win32-save-dialog-proposed");
    // One backspace has to clear the whole proposed name, or the exact file name checked below
    // would not match.
    w->key(VK_BACK);
    w->typeText(wideName);
    const Image typing = frameWhen(
        [](const Image& i) { return colourDistance(i.at(575, 380), kAccent) <= 6; }, "win32-save-dialog-typing");
    EXPECT_LE(colourDistance(typing.at(575, 380), kAccent), 6) << toString(typing.at(575, 380));
    w->key(VK_RETURN);
    w->pump(300);

    EXPECT_TRUE(fileExistsWide(kelvane::utf8ToWide(folder) + L"\\" + wideName + L".qmpreset"));
    const std::vector<kelvane::UserPresetFile> listed = kelvane::listUserPresets();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, name);
    // The "user:" prefix sets a user preset apart from a factory one, which the chunk names bare,
    // as in "Kick Focus".
    EXPECT_EQ(presetInChunk(chunk()), "user:" + name);
    EXPECT_TRUE(eventsAfter().empty()) << "saving sends no parameter";
    const Image header = frame("win32-header-user-preset");

    const std::vector<uint8_t> saved = chunk();
    w.reset();
    openEditor(saved);
    EXPECT_TRUE(eventsAfter().empty());
    EXPECT_EQ(presetInChunk(chunk()), "user:" + name);
    EXPECT_EQ(nameBoxDifference(header, frameWhen([&](const Image& i) { return nameBoxDifference(header, i) == 0; })), 0)
        << "the same name with the USER badge";
    w->click(436, 31);
    const Image menu = frameWhen([](const Image& i) { return dotAt(i, rowMiddle(10)); }, "win32-menu-user-preset");
    EXPECT_TRUE(dotAt(menu, rowMiddle(10)));

    // Two presses in its delete zone remove the file; the key stays.
    w->click(580, rowMiddle(10));
    w->click(530, rowMiddle(10));
    EXPECT_FALSE(fileExistsWide(kelvane::utf8ToWide(folder) + L"\\" + wideName + L".qmpreset"));
    EXPECT_TRUE(kelvane::listUserPresets().empty());
    EXPECT_FALSE(dotAt(frameWhen([](const Image& i) { return !dotAt(i, rowMiddle(10)); }), rowMiddle(10)));
    EXPECT_EQ(presetInChunk(chunk()), "user:" + name);
    w->key(VK_ESCAPE);
    EXPECT_TRUE(eventsAfter().empty());
}

// The file system folds letter case beyond A to Z: the typed name finds the
// file stored in other case, so the dialog announces the replacement.
TEST_F(Win32Presets, ANameTheFileSystemFoldsToAStoredPresetShowsReplace)
{
    struct Pair {
        const wchar_t* stored;
        const wchar_t* typed;
    };
    const Pair pairs[] = { { L"CAF\u00c9", L"caf\u00e9" },
                           { L"\u00c4RGER", L"\u00e4rger" },
                           { L"\u03a3\u039f\u03a6", L"\u03c3\u03bf\u03c6" } };
    // Default values will do, since only the names matter in this test.
    float values[kelvane::kInputParamCount];
    for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p)
        values[p] = kelvane::kParamSpecs[p].defaultValue;
    // Stored before the editor opens, straight through the preset store and in upper case; the
    // dialog later gets the lower-case forms.
    for (const Pair& pair : pairs) {
        std::string path;
        ASSERT_TRUE(kelvane::savePresetFile(kelvane::wideToUtf8(pair.stored), values, path));
    }
    openEditor();
    w->click(583, 31); // SAVE
    frame();
    w->key(VK_BACK);
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(kelvane::wideToUtf8(pair.typed));
        w->typeText(pair.typed);
        const Image typed = frameWhen([](const Image& i) { return warningPixels(i) > 15; },
                                      "win32-save-dialog-folded-" + std::to_string(&pair - pairs));
        EXPECT_GT(warningPixels(typed), 15);
        // Typed text goes one character per backspace, and every character here is a single
        // wchar_t: four presses for the first pair, three for the last.
        for (size_t i = 0; i < std::wcslen(pair.typed); ++i)
            w->key(VK_BACK);
        // The warning has to vanish completely before the next pair, or its leftover pixels would
        // pass for the next name's warning.
        EXPECT_EQ(warningPixels(frameWhen([](const Image& i) { return warningPixels(i) == 0; })), 0) << "cleared";
    }
    w->typeText(pairs[0].typed);
    w->key(VK_RETURN);
    w->pump(300);
    // Replaced as announced: still three files, the first under its stored spelling.
    const std::vector<kelvane::UserPresetFile> listed = kelvane::listUserPresets();
    // A fourth file would mean the typed name was saved beside the stored one.
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(fileExistsWide(kelvane::utf8ToWide(folder) + L"\\" + pairs[0].stored + L".qmpreset"));
    // The state chunk carries the name as typed, in lower case, not the stored spelling.
    EXPECT_EQ(presetInChunk(chunk()), "user:" + kelvane::wideToUtf8(pairs[0].typed));
}

} // namespace
