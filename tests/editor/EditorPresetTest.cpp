// Presets through the real module and a real window: the header's selector
// and arrows, the preset menu, the save dialog typed with real key events,
// and the "preset" state as the host saves and restores it. User presets
// live in a preset folder below a temporary APPDATA of each test.
#include "EditorWindow.hpp"
#include "FactoryPresets.hpp"
#include "PresetStore.hpp"
#include "PresetTestSupport.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kelvane_test;

namespace {

constexpr Rgb kRecess{11, 12, 13};
constexpr Rgb kAccent{240, 164, 58};
constexpr Rgb kWarn{228, 86, 64};

// Logical positions (the tests keep the window at 100 %).
constexpr double kNameBoxX = 436, kHeaderY = 31;
constexpr double kPrevX = 333, kNextX = 539, kSaveX = 583;
constexpr double kRowX = 400;

// Pixels of a region that satisfy a test.
int countPixels(const Image& img, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& pred)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += pred(img.at(x, y)) ? 1 : 0;
    return n;
}

bool near(Rgb c, Rgb want, int tol = 12)
{
    return colourDistance(c, want) <= tol;
}

bool reddish(Rgb c)
{
    return c.r > 110 && c.g < c.r * 2 / 3 && c.b < c.r / 2;
}

bool orange(Rgb c)
{
    return c.r > 110 && c.g > c.r * 45 / 100 && c.g < c.r * 8 / 10 && c.b < c.r / 3;
}

class EditorPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        appData = std::string(KELVANE_TEST_SCRATCH_DIR) + "/" + name;
        removeTree(appData);
        mkdirs(appData);
        setenv("APPDATA", appData.c_str(), 1);
        folder = appData + "/vornap/KELVANE VZ/Presets";
        ASSERT_EQ(kelvane::userPresetFolder(), folder);
        // A stand-in for the system's file browser that notes what it was asked to show.
        const std::string bin = appData + "/bin";
        mkdirs(bin);
        {
            std::ofstream script(bin + "/xdg-open");
            script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << appData << "/shown-folder'\n";
        }
        chmod((bin + "/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    }

    void TearDown() override
    {
        w.reset();
        chmod(folder.c_str(), 0755);
    }

    static void mkdirs(const std::string& path)
    {
        std::string cmd = "mkdir -p '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void removeTree(const std::string& path)
    {
        std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    bool fileExists(const std::string& name) const
    {
        struct stat st;
        return ::stat((folder + "/" + name).c_str(), &st) == 0;
    }
    static void saveUserPreset(const std::string& name)
    {
        float values[kelvane::kInputParamCount];
        for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p)
            values[p] = kelvane::kParamSpecs[p].defaultValue;
        values[kelvane::kParamKelvane] = static_cast<float>(name.size()); // tells the presets apart
        std::string path;
        ASSERT_TRUE(kelvane::savePresetFile(name, values, path)) << name;
    }

    void openEditor(const std::vector<uint8_t>& state = {}, const std::string& characters = "")
    {
        w = std::make_unique<EditorWindow>();
        w->host.processAudio = processAudio;
        if (!characters.empty())
            w->x.prepareCharacters(characters);
        w->restoreState = state;
        ASSERT_TRUE(w->open(kelvane::testhost::clapModulePath())) << w->error();
        w->settle(150);
        w->takeEditorEvents();
    }

    void click(double lx, double ly)
    {
        w->pressAt(lx, ly);
        w->release();
        w->settle(60);
    }
    void key(unsigned long keysym)
    {
        w->x.key(keysym, true);
        w->x.key(keysym, false);
        w->settle(60);
    }
    void type(const std::string& text)
    {
        w->x.typeText(text);
        w->settle(100);
    }

    std::vector<uint8_t> savedChunk()
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(w->host.clapPlugin()->saveState(bytes));
        return bytes;
    }
    std::string presetState() { return presetInChunk(savedChunk()); }

    // A capture taken once the editor has drawn what the last input asked for.
    Image frame(const std::string& saveAs = "")
    {
        w->settle(120);
        Image img = w->capture();
        if (!saveAs.empty()) {
            EXPECT_TRUE(saveCapture(img, saveAs));
        }
        return img;
    }

    // A capture once it shows what `pred` expects (a loaded machine may take
    // a while to redraw), saved under `saveAs` when given.
    Image frameWhen(const std::function<bool(const Image&)>& pred, const std::string& saveAs = "")
    {
        Image img;
        w->captureUntil(pred, img, 4000);
        if (!saveAs.empty()) {
            EXPECT_TRUE(saveCapture(img, saveAs));
        }
        return img;
    }

    // Editor events after a quiet spell.
    std::vector<EditEvent> quietEvents(int ms = 300)
    {
        w->settle(ms);
        return w->takeEditorEvents();
    }

    // The 34 separate gestures of a preset, in parameter order.
    void expectPresetGestures(const std::vector<EditEvent>& ev, const kelvane::FactoryPreset& preset)
    {
        SCOPED_TRACE(preset.name);
        ASSERT_EQ(ev.size(), 3u * kelvane::kInputParamCount) << toString(ev);
        for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p) {
            SCOPED_TRACE(kelvane::kParamSpecs[p].symbol);
            EXPECT_EQ(ev[3 * p].kind, EditEvent::Begin);
            EXPECT_EQ(ev[3 * p].id, p);
            EXPECT_EQ(ev[3 * p + 1].kind, EditEvent::Value);
            EXPECT_EQ(ev[3 * p + 1].id, p);
            EXPECT_NEAR(ev[3 * p + 1].value, preset.values[p], 1e-4);
            EXPECT_EQ(ev[3 * p + 2].kind, EditEvent::End);
            EXPECT_EQ(ev[3 * p + 2].id, p);
        }
    }

    std::vector<EditEvent> eventsAfterEnds(size_t ends)
    {
        w->host.pumpUntil([&] {
            size_t n = 0;
            for (const EditEvent& e : w->host.events)
                n += e.kind == EditEvent::End ? 1 : 0;
            return n >= ends;
        }, 5000);
        return quietEvents(150);
    }

    bool menuShown(const Image& img) const
    {
        // The list box's panel colour where the analyzer would be.
        return colourDistance(img.at(460, 300), Rgb{28, 29, 32}) <= 6;
    }
    bool dialogShown(const Image& img) const
    {
        // The dialog's title bar accent strip.
        return near(img.at(480, 241), kAccent, 20);
    }
    bool selectedDotAt(const Image& img, double rowMiddle) const
    {
        return near(img.at(338, static_cast<int>(rowMiddle)), kAccent, 30);
    }

    std::string appData, folder;
    std::unique_ptr<EditorWindow> w;
    // False: the host of the editors opened next runs no audio (its
    // transport stopped) and answers flush requests instead.
    bool processAudio = true;
};

// ---------------------------------------------------------------------------
// Factory presets and the state

TEST_F(EditorPresets, FactoryPresetFromTheMenuTravelsAsGesturesAndStateAndComesBackWithTheProject)
{
    openEditor();
    const Image initHeader = frame("header-init");
    EXPECT_EQ(presetState(), "Init");

    click(kNameBoxX, kHeaderY);
    const Image menu = frameWhen([&](const Image& i) { return menuShown(i); }, "menu-no-user-presets");
    ASSERT_TRUE(menuShown(menu));
    EXPECT_TRUE(selectedDotAt(menu, menuRowMiddle(0)));
    // The note where user presets would be, and no scrollbar.
    EXPECT_GT(countPixels(menu, 350, static_cast<int>(menuRowTop(10)), 590, static_cast<int>(menuRowTop(10)) + 26,
                          [](Rgb c) { return c.r > 60; }), 20);
    EXPECT_EQ(countPixels(menu, 597, 56, 602, 430, [](Rgb c) { return near(c, Rgb{84, 87, 92}, 10); }), 0);
    EXPECT_TRUE(quietEvents().empty()) << "opening the menu edits nothing";

    click(kRowX, menuRowMiddle(5)); // "Kick Focus"
    expectPresetGestures(eventsAfterEnds(kelvane::kInputParamCount), kelvane::kFactoryPresets[5]);
    EXPECT_EQ(presetState(), "Kick Focus");
    const Image kickHeader = frameWhen([&](const Image& i) { return !menuShown(i); }, "header-factory-preset");
    EXPECT_FALSE(menuShown(kickHeader)) << "choosing closes the menu";
    EXPECT_GT(nameBoxDifference(initHeader, kickHeader), 30) << "the box shows the new name";
    EXPECT_EQ(countPixels(kickHeader, 354, 24, 380, 40, [](Rgb c) { return near(c, Rgb{84, 87, 92}, 25); }), 0)
        << "no USER badge on a factory preset";

    // The host saves the project, closes the instance and opens the project
    // again: a new instance restored from the chunk and a new editor.
    const std::vector<uint8_t> chunk = savedChunk();
    w.reset();
    openEditor(chunk);
    EXPECT_TRUE(quietEvents().empty()) << "a restored editor sends no values";
    EXPECT_EQ(presetState(), "Kick Focus");
    const Image restored =
        frameWhen([&](const Image& i) { return nameBoxDifference(kickHeader, i) == 0; }, "header-restored");
    EXPECT_EQ(nameBoxDifference(kickHeader, restored), 0) << "the same name, and no modified mark";
    click(kNameBoxX, kHeaderY);
    const Image restoredMenu = frameWhen([&](const Image& i) { return menuShown(i); });
    EXPECT_TRUE(selectedDotAt(restoredMenu, menuRowMiddle(5)));
    EXPECT_FALSE(selectedDotAt(restoredMenu, menuRowMiddle(0)));
    key(XK_Escape);
    EXPECT_TRUE(quietEvents().empty());
}

// A host whose transport is stopped calls no process and answers the
// plug-in's requests for a parameter flush. A factory preset chosen there is
// the plug-in's at once: the state saved next pairs the preset's name with
// its values, the host hears the gestures from the flushes, and the project
// reopens showing the preset unmodified.
TEST_F(EditorPresets, FactoryPresetChosenWithTheTransportStoppedIsWhatTheProjectKeeps)
{
    processAudio = false;
    openEditor();
    click(kNameBoxX, kHeaderY);
    ASSERT_TRUE(menuShown(frameWhen([&](const Image& i) { return menuShown(i); })));
    const kelvane::FactoryPreset& kick = kelvane::kFactoryPresets[5];
    click(kRowX, menuRowMiddle(5));

    const std::vector<uint8_t> chunk = savedChunk();
    EXPECT_EQ(presetInChunk(chunk), kick.name);
    for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p) {
        SCOPED_TRACE(kelvane::kParamSpecs[p].symbol);
        EXPECT_EQ(valueInChunk(chunk, kelvane::kParamSpecs[p].symbol), kick.values[p]);
        EXPECT_EQ(w->host.clapPlugin()->paramValue(p).value_or(-12345), kick.values[p]);
    }
    expectPresetGestures(eventsAfterEnds(kelvane::kInputParamCount), kick);
    EXPECT_GT(w->host.flushes, 0);
    const Image kickHeader = frameWhen([&](const Image& i) { return !menuShown(i); });

    w.reset();
    openEditor(chunk);
    EXPECT_TRUE(quietEvents().empty()) << "a restored editor sends no values";
    const Image restored =
        frameWhen([&](const Image& i) { return nameBoxDifference(kickHeader, i) == 0; }, "header-restored-stopped");
    EXPECT_EQ(nameBoxDifference(kickHeader, restored), 0) << "the same name, and no modified mark";
}

TEST_F(EditorPresets, HeaderArrowsStepAndWrapAndAnEditMarksTheName)
{
    openEditor();
    const Image initHeader = frame();
    // Previous from "Init" wraps to the last entry.
    click(kPrevX, kHeaderY);
    expectPresetGestures(eventsAfterEnds(kelvane::kInputParamCount), kelvane::kFactoryPresets[9]);
    EXPECT_EQ(presetState(), "Bass Definition");
    w->settle(400); // no double click
    click(kNextX, kHeaderY);
    expectPresetGestures(eventsAfterEnds(kelvane::kInputParamCount), kelvane::kFactoryPresets[0]);
    EXPECT_EQ(presetState(), "Init");
    EXPECT_EQ(nameBoxDifference(initHeader, frameWhen([&](const Image& i) { return nameBoxDifference(initHeader, i) == 0; })), 0);

    // A knob edit: " *" after the name, and no state.
    w->moveToLogical(864, 146); // MIX, 100 %
    w->settle(40);
    w->x.wheel(false);
    const std::vector<EditEvent> edit = eventsAfterEnds(1);
    ASSERT_EQ(edit.size(), 3u) << toString(edit);
    const Image modified =
        frameWhen([&](const Image& i) { return nameBoxDifference(initHeader, i) > 10; }, "header-modified");
    EXPECT_GT(nameBoxDifference(initHeader, modified), 10);
    EXPECT_EQ(presetState(), "Init");
    // The host puts the value back: no mark.
    w->host.queueParamValue(2, 100.0);
    w->settle(200);
    EXPECT_EQ(nameBoxDifference(initHeader, frameWhen([&](const Image& i) { return nameBoxDifference(initHeader, i) == 0; })), 0);
}

// ---------------------------------------------------------------------------
// The save dialog

TEST_F(EditorPresets, SavingThroughTheDialogWritesListsAndSelectsTheUserPreset)
{
    const std::string name = "Caf\xC3\xA9 \xE2\x82\xAC Bus";
    openEditor({}, name);
    click(kSaveX, kHeaderY);
    const Image proposed = frameWhen([&](const Image& i) { return dialogShown(i); }, "save-dialog-proposed");
    ASSERT_TRUE(dialogShown(proposed));
    // The proposed name is selected: the highlight under it.
    EXPECT_GT(countPixels(proposed, 314, 302, 400, 318, [](Rgb c) { return orange(c) || c.r > 60; }), 40);

    key(XK_BackSpace);
    const Image empty = frameWhen([](const Image& i) { return near(i.at(575, 380), kRecess, 4); }, "save-dialog-empty");
    EXPECT_TRUE(near(empty.at(575, 380), kRecess, 4)) << "SAVE is disabled: " << toString(empty.at(575, 380));
    key(XK_Return); // nothing to save
    EXPECT_TRUE(dialogShown(frame()));

    type(name);
    const Image typing = frameWhen([](const Image& i) { return near(i.at(575, 380), kAccent, 6); }, "save-dialog-typing");
    EXPECT_TRUE(near(typing.at(575, 380), kAccent, 6)) << toString(typing.at(575, 380));
    EXPECT_GT(countPixels(typing, 314, 300, 420, 322, [](Rgb c) { return c.r > 150 && c.g > 150; }), 30);
    key(XK_Return);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));

    EXPECT_TRUE(fileExists(name + ".qmpreset"));
    EXPECT_EQ(presetState(), "user:" + name);
    EXPECT_TRUE(quietEvents().empty()) << "saving sends no parameter";
    const std::vector<kelvane::UserPresetFile> listed = kelvane::listUserPresets();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, name);
    for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p)
        EXPECT_EQ(listed[0].values[p], kelvane::kParamSpecs[p].defaultValue) << p;

    const Image header = frame("header-user-preset");
    EXPECT_GT(countPixels(header, 354, 24, 380, 40, [](Rgb c) { return c.r > 40 && c.r < 110; }), 5)
        << "the USER badge";
    click(kNameBoxX, kHeaderY);
    const Image menu = frameWhen([&](const Image& i) { return menuShown(i); }, "menu-user-presets");
    EXPECT_TRUE(selectedDotAt(menu, menuRowMiddle(10)));
    EXPECT_FALSE(selectedDotAt(menu, menuRowMiddle(0)));
    key(XK_Escape);
}

TEST_F(EditorPresets, TypingReplacesTheSelectionRefusesCharactersAndStopsAtForty)
{
    saveUserPreset("Drums");
    openEditor();
    click(kNameBoxX, kHeaderY);
    click(kRowX, menuRowMiddle(10));
    eventsAfterEnds(kelvane::kInputParamCount);
    EXPECT_EQ(presetState(), "user:Drums");

    click(kSaveX, kHeaderY);
    const Image replace = frameWhen(
        [](const Image& i) { return countPixels(i, 304, 338, 600, 351, orange) > 15; }, "save-dialog-replace");
    ASSERT_TRUE(dialogShown(replace));
    // The warning line in the accent colour and the REPLACE label.
    EXPECT_GT(countPixels(replace, 304, 338, 600, 351, orange), 15);
    type("/");
    EXPECT_EQ(differingPixels(replace, frame(), 300, 290, 660, 360), 0) << "a refused character changes nothing";
    type("x");
    type(std::string(45, 'a'));
    key(XK_Return);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));
    const std::string saved = "x" + std::string(39, 'a');
    EXPECT_TRUE(fileExists(saved + ".qmpreset"));
    EXPECT_EQ(presetState(), "user:" + saved);
    EXPECT_EQ(kelvane::listUserPresets().size(), 2u);

    // Typing the name of an existing preset in other letter case replaces it.
    click(kSaveX, kHeaderY);
    key(XK_BackSpace);
    type("dRUMS");
    EXPECT_GT(countPixels(frameWhen([](const Image& i) { return countPixels(i, 304, 338, 600, 351, orange) > 15; }), 304,
                          338, 600, 351, orange),
              15);
    key(XK_Return);
    EXPECT_EQ(kelvane::listUserPresets().size(), 2u);
    EXPECT_EQ(presetState(), "user:dRUMS");
}

TEST_F(EditorPresets, AWriteFailureShowsTheErrorLineAndChangesNothingElse)
{
    // A preset folder that cannot take files: read-only, or, where the tests
    // run with rights that ignore that, a plain file in its place.
    mkdirs(appData + "/vornap/KELVANE VZ");
    if (geteuid() == 0) {
        std::ofstream(folder) << "not a folder";
    } else {
        mkdirs(folder);
        chmod(folder.c_str(), 0555);
    }
    openEditor();
    click(kSaveX, kHeaderY);
    key(XK_Return);
    const Image error =
        frameWhen([](const Image& i) { return countPixels(i, 304, 338, 660, 351, reddish) > 20; }, "save-dialog-error");
    ASSERT_TRUE(dialogShown(error));
    EXPECT_GT(countPixels(error, 304, 338, 660, 351, reddish), 20) << "the error line";
    EXPECT_EQ(presetState(), "Init");
    EXPECT_TRUE(quietEvents().empty());
    EXPECT_TRUE(kelvane::listUserPresets().empty());
    // The next character clears the error; Esc closes without saving.
    type("b");
    EXPECT_EQ(countPixels(frameWhen([](const Image& i) { return countPixels(i, 304, 338, 660, 351, reddish) == 0; }), 304,
                          338, 660, 351, reddish),
              0);
    key(XK_Escape);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));
    EXPECT_EQ(presetState(), "Init");
}

// What a save would write over: the file named after the typed name, as the
// file system finds it, whatever name its name line carries.
TEST_F(EditorPresets, AFileOfTheTypedNameShowsReplaceWhateverItsNameLineSays)
{
    mkdirs(folder);
    std::ofstream(folder + "/Foo.qmpreset") << "name=Bar\nmix=10000\n"; // renamed in a file browser
    openEditor();
    auto warned = [](const Image& i) { return countPixels(i, 304, 338, 600, 351, orange) > 15; };
    click(kSaveX, kHeaderY);
    key(XK_BackSpace);
    type("Bar"); // the preset's own name: replaced by name
    const Image byName = frameWhen(warned, "save-dialog-replace-by-name");
    ASSERT_TRUE(warned(byName));
    for (int i = 0; i < 3; ++i)
        key(XK_BackSpace);
    type("Foo");
    // The warning line and the REPLACE button, as for the name; the field differs.
    const Image byFile = frameWhen(
        [&](const Image& i) { return differingPixels(byName, i, 300, 334, 660, 410) == 0; }, "save-dialog-replace-by-file");
    EXPECT_EQ(differingPixels(byName, byFile, 300, 334, 660, 410), 0);
    EXPECT_GT(differingPixels(byName, byFile, 306, 294, 654, 326), 0) << "the field shows the new name";
}

TEST_F(EditorPresets, AReadOnlyPresetIsNotReplacedAndTheDialogShowsTheErrorLine)
{
    saveUserPreset("Kick");
    const std::string file = folder + "/Kick.qmpreset";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    std::string before;
    ASSERT_TRUE(kelvane::readWholeFile(file, before));
    openEditor();
    click(kSaveX, kHeaderY);
    key(XK_BackSpace);
    type("Kick");
    key(XK_Return);
    const Image error = frameWhen([](const Image& i) { return countPixels(i, 304, 338, 660, 351, reddish) > 20; },
                                  "save-dialog-read-only");
    ASSERT_TRUE(dialogShown(error));
    EXPECT_GT(countPixels(error, 304, 338, 660, 351, reddish), 20) << "the error line";
    std::string after;
    ASSERT_TRUE(kelvane::readWholeFile(file, after));
    EXPECT_EQ(after, before);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(presetState(), "Init");
    key(XK_Escape);
}

TEST_F(EditorPresets, ALinkedPresetIsSavedWhereTheLinkPoints)
{
    const std::string elsewhere = appData + "/elsewhere";
    mkdirs(elsewhere);
    mkdirs(folder);
    std::ofstream(elsewhere + "/Kick.qmpreset") << "name=Kick\nmix=10000\n";
    const std::string link = folder + "/Kick.qmpreset";
    ASSERT_EQ(symlink((elsewhere + "/Kick.qmpreset").c_str(), link.c_str()), 0);
    openEditor();
    click(kSaveX, kHeaderY);
    key(XK_BackSpace);
    type("Kick");
    key(XK_Return);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));
    EXPECT_EQ(presetState(), "user:Kick");

    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    float values[kelvane::kInputParamCount];
    for (uint32_t p = 0; p < kelvane::kInputParamCount; ++p)
        values[p] = kelvane::kParamSpecs[p].defaultValue;
    std::string target;
    ASSERT_TRUE(kelvane::readWholeFile(elsewhere + "/Kick.qmpreset", target));
    EXPECT_EQ(target, kelvane::serializePreset("Kick", values)) << "the file it points to holds the save";
}

// ---------------------------------------------------------------------------
// The preset menu

TEST_F(EditorPresets, TwoPressesDeleteAUserPresetAndTheSelectionFollowsItsKey)
{
    saveUserPreset("Alpha");
    saveUserPreset("Beta");
    openEditor();
    click(kNameBoxX, kHeaderY);
    click(kRowX, menuRowMiddle(11)); // Beta
    eventsAfterEnds(kelvane::kInputParamCount);
    ASSERT_EQ(presetState(), "user:Beta");

    click(kNameBoxX, kHeaderY);
    w->moveToLogical(580, menuRowMiddle(10));
    const int crossTop = static_cast<int>(menuRowTop(10)) + 6;
    const Image cross = frameWhen(
        [&](const Image& i) { return countPixels(i, 574, crossTop, 586, crossTop + 14, reddish) > 3; }, "menu-delete-cross");
    EXPECT_GT(countPixels(cross, 574, static_cast<int>(menuRowTop(10)) + 6, 586, static_cast<int>(menuRowTop(10)) + 20,
                          reddish), 3);
    click(580, menuRowMiddle(10)); // arms Alpha
    const Image armed = frameWhen(
        [](const Image& i) { return near(i.at(528, static_cast<int>(menuRowMiddle(10))), kWarn, 10); }, "menu-delete-armed");
    ASSERT_TRUE(menuShown(armed));
    EXPECT_TRUE(near(armed.at(528, static_cast<int>(menuRowMiddle(10))), kWarn, 10));
    EXPECT_TRUE(fileExists("Alpha.qmpreset"));
    click(530, menuRowMiddle(10)); // confirms
    const Image after = frameWhen([&](const Image& i) { return selectedDotAt(i, menuRowMiddle(10)); });
    EXPECT_TRUE(menuShown(after)) << "the menu stays open";
    EXPECT_FALSE(fileExists("Alpha.qmpreset"));
    // Beta moved up one row and is still the selection.
    EXPECT_TRUE(selectedDotAt(after, menuRowMiddle(10)));
    EXPECT_EQ(presetState(), "user:Beta");
    EXPECT_TRUE(quietEvents().empty());

    // Deleting the selected preset leaves no selection; the key stays.
    click(580, menuRowMiddle(10));
    click(580, menuRowMiddle(10));
    const Image none =
        frameWhen([&](const Image& i) { return !selectedDotAt(i, menuRowMiddle(10)); }, "menu-after-deleting-all");
    EXPECT_FALSE(fileExists("Beta.qmpreset"));
    EXPECT_FALSE(selectedDotAt(none, menuRowMiddle(10)));
    EXPECT_FALSE(selectedDotAt(none, menuRowMiddle(0)));
    EXPECT_EQ(presetState(), "user:Beta");
    // The note is back where the user presets were.
    EXPECT_GT(countPixels(none, 350, static_cast<int>(menuRowTop(10)), 590, static_cast<int>(menuRowTop(10)) + 26,
                          [](Rgb c) { return c.r > 60; }), 20);
    EXPECT_TRUE(quietEvents().empty());
}

TEST_F(EditorPresets, ALongListScrollsAndTheFooterShowsTheFolder)
{
    for (int i = 0; i < 14; ++i)
        saveUserPreset("Preset " + std::string(1, static_cast<char>('A' + i)));
    openEditor();
    click(kNameBoxX, kHeaderY);
    const Image top = frameWhen([&](const Image& i) { return menuShown(i); }, "menu-long-top");
    auto thumbAt = [](const Image& img, int y) { return near(img.at(599, y), Rgb{84, 87, 92}, 12); };
    EXPECT_TRUE(thumbAt(top, 70));
    EXPECT_FALSE(thumbAt(top, 680));

    // Down by three steps of 40: clamped at the largest scroll, 82.
    w->moveToLogical(kRowX, 400);
    w->settle(40);
    for (int i = 0; i < 3; ++i) {
        w->x.wheel(false);
        w->settle(40);
    }
    const Image scrolled = frameWhen([&](const Image& i) { return thumbAt(i, 680); }, "menu-scrolled");
    EXPECT_FALSE(thumbAt(scrolled, 70));
    EXPECT_TRUE(thumbAt(scrolled, 680));
    EXPECT_TRUE(quietEvents().empty()) << "the wheel edits nothing under the menu";

    // The footer, 710 - 32 in content units, is on screen now.
    const double footer = 678 - 82 + kMenuRowsTop + 16;
    click(kRowX, footer);
    EXPECT_FALSE(menuShown(frameWhen([&](const Image& i) { return !menuShown(i); })));
    ASSERT_TRUE(w->host.pumpUntil([&] { return std::ifstream(appData + "/shown-folder").good(); }, 3000));
    std::string shown;
    std::getline(std::ifstream(appData + "/shown-folder"), shown);
    EXPECT_EQ(shown, folder);
}

TEST_F(EditorPresets, OverlaysTakeTheInputAndCloseWithEscOrOutside)
{
    openEditor();
    // Menu: a press on a row header keeps it; one outside closes it without
    // reaching the knob beneath; a right press does nothing.
    click(kNameBoxX, kHeaderY);
    click(kRowX, kMenuRowsTop + 10); // FACTORY header
    EXPECT_TRUE(menuShown(frame()));
    w->moveToLogical(864, 146);
    w->settle(40);
    w->x.click(3);
    EXPECT_TRUE(menuShown(frame()));
    click(864, 146); // MIX knob, outside the list
    EXPECT_FALSE(menuShown(frameWhen([&](const Image& i) { return !menuShown(i); })));
    EXPECT_TRUE(quietEvents().empty());
    click(kNameBoxX, kHeaderY);
    key(XK_Escape);
    EXPECT_FALSE(menuShown(frameWhen([&](const Image& i) { return !menuShown(i); })));

    // Dialog: presses outside its buttons, the wheel and the knobs beneath
    // change nothing; Esc closes it.
    click(kSaveX, kHeaderY);
    click(480, 600); // inside the dimming, over nothing of the dialog
    click(110, 606); // LOW ATTACK beneath
    w->moveToLogical(110, 606);
    w->settle(40);
    w->x.wheel(true);
    EXPECT_TRUE(dialogShown(frame()));
    EXPECT_TRUE(quietEvents().empty());
    key(XK_Escape);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));
    // CANCEL closes too, writing nothing.
    click(kSaveX, kHeaderY);
    click(511, 389);
    EXPECT_FALSE(dialogShown(frameWhen([&](const Image& i) { return !dialogShown(i); })));
    EXPECT_TRUE(kelvane::listUserPresets().empty());
    EXPECT_EQ(presetState(), "Init");
}

} // namespace
