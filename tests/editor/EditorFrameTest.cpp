// The editor's frame as a host shows it: opening through clap.gui, the size
// rules the host is given, and what the editor draws at 75 %, 100 % and 150 %.
#include "EditorWindow.hpp"
#include "FrameCounter.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

using namespace kelvane_test;

namespace {

constexpr Rgb kBgTop{18, 19, 20};
constexpr Rgb kBgBottom{13, 14, 15};
constexpr Rgb kPanelTop{32, 33, 36};
constexpr Rgb kPanelBottom{25, 26, 28};
constexpr Rgb kRecess{11, 12, 13};
constexpr Rgb kAccent{240, 164, 58};
constexpr Rgb kDimming{10, 11, 12};
constexpr double kDimmingAlpha = 0.55;

// The top panel's vertical gradient at logical y.
Rgb panelAt(double y)
{
    const double t = (y - 68.0) / 190.0;
    return blend(kPanelTop, kPanelBottom, t);
}

// A pixel of a capture at a logical position of the layout.
Rgb pixel(const Image& img, double lx, double ly, const EditorLayout& l)
{
    return img.at(static_cast<int>(l.x + lx * l.scale), static_cast<int>(l.y + ly * l.scale));
}

class EditorFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath())) << w.error();
    }
    EditorWindow w;
};

TEST_F(EditorFrame, OpensEmbeddedAtBaseSizeWithTheHostTimerRunning)
{
    EXPECT_EQ(w.width(), 960u);
    EXPECT_EQ(w.height(), 816u);
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(w.host.gui()->get_size(w.host.plugin(), &gw, &gh));
    EXPECT_EQ(gw, 960u);
    EXPECT_EQ(gh, 816u);
    // The editor is driven by the host's timer while shown, and only then.
    EXPECT_GE(w.host.activeTimers(), 1u);
    EXPECT_GE(w.host.resizeHintsChanged, 1);
    w.host.gui()->hide(w.host.plugin());
    EXPECT_EQ(w.host.activeTimers(), 0u);
    ASSERT_TRUE(w.host.gui()->show(w.host.plugin()));
    EXPECT_GE(w.host.activeTimers(), 1u);
}

// Window managers and desktop tools tell the plug-in's windows apart by the
// maker and product name.
TEST_F(EditorFrame, WindowCarriesTheMakersClassName)
{
    std::string name, className;
    ASSERT_TRUE(w.x.classHint(w.editor, name, className));
    EXPECT_EQ(name, "vornap-KELVANE VZ");
    EXPECT_EQ(className, "vornap-KELVANE VZ");
}

TEST_F(EditorFrame, ResizeRulesKeepTheShapeAndSixtyPercentMinimum)
{
    const clap_plugin_t* p = w.host.plugin();
    const clap_plugin_gui_t* gui = w.host.gui();
    EXPECT_TRUE(gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    ASSERT_GT(hints.aspect_ratio_height, 0u);
    // Exactly the layout's shape, so a host sizing by the hints gets whole rows.
    EXPECT_EQ(uint64_t{hints.aspect_ratio_width} * 816u, uint64_t{hints.aspect_ratio_height} * 960u)
        << hints.aspect_ratio_width << ":" << hints.aspect_ratio_height;

    struct Case {
        uint32_t w, h;
    };
    // Too small, too wide, too tall, exact steps and odd sizes.
    const Case cases[] = {{100, 100}, {300, 900}, {2000, 1000}, {1200, 1200}, {720, 612},
                          {1440, 1224}, {1001, 700}, {577, 490}, {575, 488}};
    for (const Case& c : cases) {
        uint32_t aw = c.w, ah = c.h;
        ASSERT_TRUE(gui->adjust_size(p, &aw, &ah)) << c.w << "x" << c.h;
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(aw) + "x" +
                     std::to_string(ah));
        EXPECT_GE(aw, 576u);
        EXPECT_GE(ah, 489u);
        // 960 : 816, within a pixel of rounding.
        EXPECT_NEAR(static_cast<double>(ah) * 960.0 / 816.0, static_cast<double>(aw), 1.0);
        EXPECT_LE(aw, std::max(c.w, 576u));
        EXPECT_LE(ah, std::max(c.h, 490u));
    }
    // Sizes of the layout's shape, the four SIZE steps among them, are
    // taken as they are: no row or column is lost to rounding.
    const Case exact[] = {{720, 612}, {960, 816}, {1200, 1020}, {1440, 1224}, {1020, 867}, {600, 510}};
    for (const Case& c : exact) {
        uint32_t aw = c.w, ah = c.h;
        ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
        EXPECT_EQ(std::make_pair(aw, ah), std::make_pair(c.w, c.h)) << c.w << "x" << c.h;
    }
    // The minimum itself: 60 % of the base size, in whole pixels.
    uint32_t mw = 1, mh = 1;
    ASSERT_TRUE(gui->adjust_size(p, &mw, &mh));
    EXPECT_EQ(mw, 576u);
    EXPECT_EQ(mh, 489u);
}

// A captured frame at one window size: the background gradient from the
// top colour to the bottom colour, checked at the left edge, which nothing
// else covers, and the top panel's gradient in a free spot right of the
// macro knob.
void expectBackgroundAndPanel(const Image& img, const EditorLayout& l)
{
    const int x = 3;
    const int top = 3;
    const int bottom = img.height - 3;
    EXPECT_LE(colourDistance(img.at(x, top), kBgTop), 1) << toString(img.at(x, top));
    EXPECT_LE(colourDistance(img.at(x, bottom), kBgBottom), 1) << toString(img.at(x, bottom));
    // Halfway down it lies between the two.
    const Rgb mid = img.at(x, static_cast<int>(l.y + 408 * l.scale));
    EXPECT_LE(colourDistance(mid, Rgb{15, 16, 17}), 1) << toString(mid);
    for (double y : {90.0, 160.0, 245.0}) {
        const Rgb c = pixel(img, 620, y, l);
        EXPECT_LE(colourDistance(c, panelAt(y)), 2) << "panel at y " << y << ": " << toString(c);
    }
}

void expectBackgroundAndPanel(const Image& img, double s)
{
    expectBackgroundAndPanel(img, EditorLayout{s, 0.0, 0.0});
}

TEST_F(EditorFrame, DrawsBackgroundAndTopPanelAtEachSize)
{
    struct Step {
        unsigned w, h;
        const char* name;
    };
    const Step steps[] = {{720, 612, "editor-075"}, {960, 816, "editor-100"}, {1440, 1224, "editor-150"}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_TRUE(w.resizeFromHost(st.w, st.h)) << "window is " << w.width() << "x" << w.height();
        uint32_t gw = 0, gh = 0;
        ASSERT_TRUE(w.host.gui()->get_size(w.host.plugin(), &gw, &gh));
        EXPECT_EQ(gw, st.w);
        EXPECT_EQ(gh, st.h);
        Image img;
        // Wait until a frame at the new size is on screen: the bottom-left
        // corner shows the end of the gradient, not the window's black.
        ASSERT_TRUE(w.captureUntil([&](const Image& i) {
            return i.width == static_cast<int>(st.w) && colourDistance(i.at(3, i.height - 3), kBgBottom) <= 1;
        }, img));
        w.settle(200);
        img = w.capture();
        EXPECT_TRUE(saveCapture(img, st.name));
        expectBackgroundAndPanel(img, st.w / 960.0);
    }
}

// A host may impose any size, of the layout's shape or not (some let the
// user drag the window freely): the whole layout shows, scaled to fit and
// centred, and the rest of the window is background.
TEST_F(EditorFrame, AnyHostSizeShowsTheWholeLayout)
{
    struct Case {
        unsigned w, h;
        const char* name;
    };
    const Case cases[] = {{1100, 866, "editor-1100x866"}, {900, 1000, "editor-900x1000"},
                          {960, 815, "editor-960x815"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.resizeFromHost(c.w, c.h)) << "window is " << w.width() << "x" << w.height();
        const EditorLayout l = w.layout();
        Image img;
        const bool shows = w.captureUntil([&](const Image& i) {
            return i.width == static_cast<int>(c.w) && gainBarsShow(i, l);
        }, img);
        w.settle(200);
        img = w.capture();
        EXPECT_TRUE(saveCapture(img, c.name));
        EXPECT_TRUE(shows) << "GAIN bar of the high band " << toString(pixel(img, 648 + 60, 784, l));
        expectBackgroundAndPanel(img, l);
        // The margins carry the background's gradient on, row for row.
        const double drawnHeight = 816 * l.scale;
        for (int y : {2, img.height / 2, img.height - 2}) {
            const Rgb want = blend(kBgTop, kBgBottom, std::clamp((y + 0.5 - l.y) / drawnHeight, 0.0, 1.0));
            for (int x : {1, img.width - 2})
                EXPECT_LE(colourDistance(img.at(x, y), want), 1)
                    << "at " << x << "," << y << ": " << toString(img.at(x, y)) << ", want " << toString(want);
        }
    }
}

// A host on a high-density screen gives the editor its scale before the
// window exists: the editor opens at that multiple of its base size, with
// the minimum scaled alike.
TEST(EditorFrameScaled, HostScaleFactorSizesTheWindowAndItsMinimum)
{
    EditorWindow w;
    ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath(), 1.5)) << w.error();
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(w.host.gui()->get_size(w.host.plugin(), &gw, &gh));
    EXPECT_EQ(gw, 1440u);
    EXPECT_EQ(gh, 1224u);
    EXPECT_EQ(w.width(), gw);
    EXPECT_EQ(w.height(), gh);
    uint32_t aw = 100, ah = 100;
    ASSERT_TRUE(w.host.gui()->adjust_size(w.host.plugin(), &aw, &ah));
    EXPECT_EQ(aw, 864u);
    EXPECT_EQ(ah, 734u);

    // The host sized its window from the base size it was given before the
    // editor existed. Without any set_size from the host, the editor must
    // have asked for its own size, and the whole frame must show: the
    // bottom row and right column lie outside the base-size corner.
    Image img;
    const bool filled = w.captureUntil([](const Image& i) {
        return i.width == 1440 && colourDistance(i.at(3, i.height - 3), kBgBottom) <= 1 &&
               colourDistance(i.at(i.width - 3, i.height - 3), kBgBottom) <= 1;
    }, img);
    w.settle(200);
    img = w.capture();
    EXPECT_TRUE(saveCapture(img, "hostscale-150-before-set-size"));
    ASSERT_TRUE(filled) << "bottom corners " << toString(img.at(3, img.height - 3)) << " "
                        << toString(img.at(img.width - 3, img.height - 3));
    ASSERT_FALSE(w.host.resizeRequests.empty());
    EXPECT_EQ(w.host.resizeRequests.back(), std::make_pair(gw, gh));
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0;
    ASSERT_TRUE(w.x.geometry(w.x.parent(), px, py, pw, ph));
    EXPECT_EQ(pw, gw);
    EXPECT_EQ(ph, gh);
    expectBackgroundAndPanel(img, 1.5);
    const Rgb rightBottom = img.at(img.width - 3, img.height - 3);
    EXPECT_LE(colourDistance(rightBottom, kBgBottom), 1) << toString(rightBottom);

    // A host that sets the size after showing keeps the whole frame.
    ASSERT_TRUE(w.resizeFromHost(1440, 1224));
    w.settle(200);
    img = w.capture();
    EXPECT_TRUE(saveCapture(img, "hostscale-150"));
    expectBackgroundAndPanel(img, 1.5);
}

// The point at angle 0 (straight right) of the macro value arc's radius.
constexpr double kArcRightX = 480 + 52 + 11;
constexpr double kArcRightY = 156;

TEST_F(EditorFrame, MacroDragLightsTheValueArcInTheAccentColour)
{
    Image before = w.capture();
    // At 0 there is no value arc: the track shows.
    EXPECT_LE(colourDistance(before.at(kArcRightX, kArcRightY), kRecess), 3) << toString(before.at(543, 156));

    // 150 units up take the macro from 0 to +100: the arc then runs from the
    // top through the right to the lower right end.
    w.dragVertical(480, 156, 150);
    ASSERT_TRUE(w.waitForGestureEnd());
    Image img;
    const bool lit = w.captureUntil([](const Image& i) {
        return colourDistance(i.at(kArcRightX, kArcRightY), kAccent) <= 3;
    }, img);
    EXPECT_TRUE(saveCapture(img, "macro-plus100"));
    EXPECT_TRUE(lit) << toString(img.at(kArcRightX, kArcRightY));
    // Left of the centre (the negative half) stays unlit.
    EXPECT_LE(colourDistance(img.at(480 - 63, 156), kRecess), 3) << toString(img.at(480 - 63, 156));
}

TEST_F(EditorFrame, HostParameterChangesRedrawTheKnobs)
{
    // MIX starts at 100 %: its value arc (radius 30 + 7) passes its right-hand point.
    const int mixX = 864 + 37, mixY = 146;
    Image img = w.capture();
    EXPECT_LE(colourDistance(img.at(mixX, mixY), kAccent), 3) << toString(img.at(mixX, mixY));
    // Automation from the host: MIX to 0 and the macro to +100.
    w.host.queueParamValue(2, 0.0);
    w.host.queueParamValue(0, 100.0);
    EXPECT_TRUE(w.captureUntil([&](const Image& i) {
        return colourDistance(i.at(mixX, mixY), kRecess) <= 3 &&
               colourDistance(i.at(kArcRightX, kArcRightY), kAccent) <= 3;
    }, img)) << toString(img.at(mixX, mixY)) << " " << toString(img.at(kArcRightX, kArcRightY));
    saveCapture(img, "host-automation");
    // The editor only follows: it sends nothing back.
    EXPECT_TRUE(w.takeEditorEvents().empty());
}

TEST_F(EditorFrame, BypassDimsEverythingBelowTheHeaderStrip)
{
    w.host.pumpFor(200);
    const Image before = w.capture();
    w.host.queueParamValue(41, 1.0); // the host's bypass
    // Probe points: the top panel, the macro arc's track, the background at
    // the bottom, and the header strip (rows above 60), which stays clear.
    struct Probe {
        int x, y;
        bool dimmed;
    };
    const Probe probes[] = {{620, 110, true}, {543, 156, true}, {3, 61, true}, {3, 700, true},
                            {480, 640, true}, {3, 30, false}, {620, 58, false}, {940, 10, false}};
    Image img;
    const bool dimmed = w.captureUntil([&](const Image& i) {
        return colourDistance(i.at(620, 110), blend(before.at(620, 110), kDimming, kDimmingAlpha)) <= 1;
    }, img);
    EXPECT_TRUE(saveCapture(img, "bypassed"));
    ASSERT_TRUE(dimmed) << toString(img.at(620, 110));
    for (const Probe& p : probes) {
        const Rgb want = p.dimmed ? blend(before.at(p.x, p.y), kDimming, kDimmingAlpha) : before.at(p.x, p.y);
        EXPECT_LE(colourDistance(img.at(p.x, p.y), want), 1)
            << "at " << p.x << "," << p.y << ": " << toString(img.at(p.x, p.y)) << ", want " << toString(want);
    }

    // Bypass off: the same picture as before.
    w.host.queueParamValue(41, 0.0);
    EXPECT_TRUE(w.captureUntil([&](const Image& i) {
        return colourDistance(i.at(620, 110), before.at(620, 110)) <= 1;
    }, img));
}

// ---------------------------------------------------------------------------
// Frames drawn

// The frames the editor puts on screen during its next `idleSteps` idle steps.
uint64_t framesOver(EditorWindow& w, uint64_t idleSteps)
{
    const uint64_t frames = framesSwapped();
    const uint64_t end = w.host.timerCalls + idleSteps;
    w.host.pumpUntil([&] { return w.host.timerCalls >= end; }, 60000);
    return framesSwapped() - frames;
}

// Waits (up to 15 s) until half a second of idle steps draws no frame.
bool pictureSettles(EditorWindow& w)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end)
        if (framesOver(w, 30) == 0)
            return true;
    return false;
}

std::function<float(int64_t)> silence()
{
    return [](int64_t) { return 0.0f; };
}

// White noise at -12 dBFS: every block differs from the last.
std::function<float(int64_t)> noise()
{
    return [](int64_t frame) {
        uint32_t x = static_cast<uint32_t>(frame) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return (static_cast<float>(x & 0xffffu) / 32768.0f - 1.0f) * 0.25f;
    };
}

// The editor of an instance that has processed nothing but silence: once
// its first frames are drawn, nothing on it moves.
class QuietEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.host.inputSignal = silence();
        ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath())) << w.error();
        ASSERT_TRUE(pictureSettles(w));
    }
    EditorWindow w;
};

TEST_F(QuietEditor, DrawsAFrameOnlyWhenThePictureChanges)
{
    ASSERT_GT(framesSwapped(), 0u) << "the frame counter sees the editor's frames";
    const Image settled = w.capture();
    EXPECT_EQ(framesOver(w, 180), 0u);
    EXPECT_EQ(w.capture().rgb, settled.rgb);

    // Anything that changes the picture still draws it: the pointer lighting
    // a knob, the host moving a parameter.
    w.moveToLogical(735, 146);
    EXPECT_GE(framesOver(w, 10), 1u);
    w.host.queueParamValue(2, 50.0);
    EXPECT_GE(framesOver(w, 10), 1u);
    ASSERT_TRUE(pictureSettles(w));

    // The save dialog's caret blinks on its own: shown 0.6 s of every second.
    w.moveToLogical(583, 31);
    w.settle(40);
    w.x.click();
    w.settle(100);
    w.x.key(XK_BackSpace, true);
    w.x.key(XK_BackSpace, false);
    const int caretX = 318, caretY = 310;
    Image img;
    EXPECT_TRUE(w.captureUntil([&](const Image& i) { return colourDistance(i.at(caretX, caretY), kAccent) <= 3; },
                               img, 3000)) << "caret shown: " << toString(img.at(caretX, caretY));
    EXPECT_TRUE(w.captureUntil([&](const Image& i) { return colourDistance(i.at(caretX, caretY), kAccent) > 60; },
                               img, 3000)) << "caret hidden: " << toString(img.at(caretX, caretY));
    EXPECT_GE(framesOver(w, 120), 2u);
    w.x.key(XK_Escape, true);
    w.x.key(XK_Escape, false);
    w.settle(100);

    // Audio moves the meters and the analyzer in every idle step, and each
    // step asks for its frame. A frame asked for reaches the window through
    // the X server; on a busy machine it may come back only after the next
    // step has asked for its own, and the two are drawn as one, but never
    // later than that.
    w.host.inputSignal = noise();
    w.settle(100);
    EXPECT_GE(framesOver(w, 60), 30u);
}

// A host may hide the editor by unmapping its own window and show it again
// later, without telling the plug-in.
TEST_F(QuietEditor, HiddenByItsHostItDrawsNothingAndShowsTheCurrentPictureAgain)
{
    const Image before = w.capture();

    // Hidden: audio plays, host automation arrives and goes back, and no
    // frame is drawn; then silence, in which the meters, holds and spectra
    // come down again.
    w.x.setParentMapped(false);
    w.host.inputSignal = noise();
    w.host.queueParamValue(0, 100.0);
    EXPECT_EQ(framesOver(w, 30), 0u);
    w.host.queueParamValue(0, 0.0);
    w.host.inputSignal = silence();
    EXPECT_EQ(framesOver(w, 300), 0u);

    // Shown again: at once the current picture, which is again the one from
    // before.
    w.x.setParentMapped(true);
    const uint64_t frames = framesSwapped();
    EXPECT_TRUE(w.host.pumpUntil([&] { return framesSwapped() > frames; }, 1000));
    Image img;
    EXPECT_TRUE(w.captureUntil([&](const Image& i) { return i.rgb == before.rgb; }, img, 1000));
    EXPECT_TRUE(saveCapture(img, "shown-again"));
}

} // namespace
