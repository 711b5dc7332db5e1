// The editor's views in a real window, fed by the test host: the spectrum
// analyzer with its crossover handles, the level meters, the band panels'
// buttons and dimming, and the shape previews. Pictures are read back from
// the screen; every global operator new of the process is counted while the
// editor runs its idle step and draws.
#include "AllocationCounter.hpp"
#include "AnalyzerReading.hpp"
#include "EditorWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <execinfo.h>

using namespace kelvane_test;

namespace {

// Whether the code that asked for memory lies in the plug-in module (its
// own code or the framework compiled into it): the first caller outside
// this program and the C++ runtime. The OpenGL driver, which compiles its
// shaders while the editor draws, is not the plug-in's.
bool calledFromPlugin()
{
    void* frames[24];
    const int n = backtrace(frames, 24);
    Dl_info self {};
    dladdr(reinterpret_cast<void*>(&calledFromPlugin), &self);
    for (int i = 1; i < n; ++i) {
        Dl_info info {};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr)
            continue;
        const std::string file = info.dli_fname;
        if (info.dli_fbase == self.dli_fbase || file.find("libstdc++") != std::string::npos)
            continue;
        return file.size() >= 5 && file.compare(file.size() - 5, 5, ".clap") == 0;
    }
    return false;
}

constexpr double kRate = 48000.0;
constexpr Rgb kAccent { 240, 164, 58 };
constexpr Rgb kWarn { 228, 86, 64 };
constexpr Rgb kTextMid { 142, 144, 148 };
constexpr Rgb kRecess { 11, 12, 13 };
constexpr Rgb kPanelDim { 20, 21, 22 };
constexpr double kPanelDimAlpha = 0.62;

// Parameter ids (the CLAP id is the parameter index).
constexpr uint32_t kMacro = 0, kXlow = 3;
constexpr uint32_t bandParam(int band, int offset) { return 7 + 9 * band + offset; }
constexpr int kSpeed = 2, kShape = 4, kLevel = 5, kSolo = 6, kMute = 7, kBypass = 8;

double levelY(double db) { return 278.0 + (6.0 - db) * 1.3333334; }
double displayBinOf(double hz) { return 239.0 * std::log(hz / 20.0) / std::log(1000.0); }

std::function<float(int64_t)> silence()
{
    return [](int64_t) { return 0.0f; };
}

bool sameRegion(const Image& a, const Image& b, int x, int y, int w, int h)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (colourDistance(a.at(xx, yy), b.at(xx, yy)) != 0)
                return false;
    return true;
}

// Pixels of a region within `tol` of a colour.
int countNear(const Image& img, Rgb c, int tol, int x, int y, int w, int h)
{
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            n += colourDistance(img.at(xx, yy), c) <= tol ? 1 : 0;
    return n;
}

class EditorViews : public ::testing::Test {
protected:
    bool open(std::function<float(int64_t)> signal)
    {
        w.host.inputSignal = std::move(signal);
        if (!w.open(kelvane::testhost::clapModulePath())) {
            ADD_FAILURE() << w.error();
            return false;
        }
        w.takeEditorEvents();
        return true;
    }

    void click(double lx, double ly)
    {
        w.pressAt(lx, ly);
        w.release();
    }

    // Horizontal drag in small steps, as a hand would.
    void dragHorizontal(double fromX, double toX, double y)
    {
        w.pressAt(fromX, y);
        w.settle(40);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            w.moveToLogical(fromX + (toX - fromX) * i / steps, y);
            w.settle(20);
        }
        w.release();
    }

    // Captures every 100 ms until pred holds: the host runs an audio block
    // per turn of its loop, and a capture per turn would slow the audio down.
    bool waitForPicture(const std::function<bool(const Image&)>& pred, Image& last, int timeoutMs)
    {
        const GuiHost::Deadline deadline(w.host, timeoutMs);
        for (;;) {
            last = w.capture();
            if (!last.empty() && pred(last))
                return true;
            if (deadline.passed())
                return false;
            w.settle(100);
        }
    }

    std::vector<EditEvent> gestureEvents()
    {
        EXPECT_TRUE(w.waitForGestureEnd()) << toString(w.host.events);
        return w.takeEditorEvents();
    }

    EditorWindow w;
};

void expectOneShot(const std::vector<EditEvent>& ev, uint32_t param, double value)
{
    SCOPED_TRACE(toString(ev));
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EditEvent::Begin);
    EXPECT_EQ(ev[1].kind, EditEvent::Value);
    EXPECT_EQ(ev[2].kind, EditEvent::End);
    for (const EditEvent& e : ev)
        EXPECT_EQ(e.id, param);
    EXPECT_NEAR(ev[1].value, value, 1e-4 * std::max(1.0, std::abs(value)));
}

// ---------------------------------------------------------------------------
// Analyzer

TEST_F(EditorViews, SineShowsItsPeakInItsDisplayBinAndBothCurvesSinkWithoutAudio)
{
    // On transform bin 120 at 48 kHz, away from the grid lines; -12 dBFS.
    const double hz = 120.0 * kRate / 4096.0;
    ASSERT_TRUE(open(sine(hz, 0.25)));
    const int peakX = static_cast<int>(std::lround(58.0 + std::round(displayBinOf(hz)) * 3.623431));

    Image img;
    const bool peaked = waitForPicture([&](const Image& i) {
        const int r = outputLineRow(i, peakX);
        return r >= 0 && r < levelY(-6.0) + 20;
    }, img, 5000);
    w.settle(300);
    img = w.capture();
    EXPECT_TRUE(saveCapture(img, "analyzer-sine-1406hz"));
    ASSERT_TRUE(peaked) << "no output line near the sine's bin";

    const SpectrumPeak peak = outputSpectrumPeak(img);
    const int bestX = peak.x, bestRow = peak.row;
    const double peakBin = (bestX - 58.0) / 3.623431;
    EXPECT_NEAR(peakBin, displayBinOf(hz), 1.5) << "peak at x " << bestX;
    // The display reads the sine's level (the tilt is about +1.5 dB there).
    EXPECT_GE(bestRow, levelY(-8.0) - 2);
    EXPECT_LE(bestRow, levelY(-14.0) + 2);
    // Far from the sine the output lies on the bottom edge.
    EXPECT_GE(outputLineRow(img, static_cast<int>(axisX(60.0))), 387);
    // The input curve is drawn too: its grey lies above the plot's floor at the peak.
    const Rgb inputPeak = img.at(peakX, static_cast<int>(levelY(-20.0)));
    EXPECT_GT(inputPeak.r, 40) << toString(inputPeak);

    // Without audio the write count stands still: both curves fall to the
    // bottom edge, and the column of the sine looks like any empty column.
    w.host.processAudio = false;
    const int emptyX = peakX + 9;
    const bool sank = waitForPicture([&](const Image& i) {
        for (int y = 282; y < 386; ++y)
            if (colourDistance(i.at(peakX, y), i.at(emptyX, y)) > 2)
                return false;
        return true;
    }, img, 8000);
    EXPECT_TRUE(saveCapture(img, "analyzer-no-audio"));
    EXPECT_TRUE(sank) << "sine column still differs from an empty one";
    // The output line runs along the bottom edge of the plot.
    const Rgb bottom = img.mean(static_cast<int>(axisX(300.0)), 389, 0);
    EXPECT_GT(bottom.r - bottom.b, 40) << toString(bottom);
}

TEST_F(EditorViews, CrossoverHandleDragAndWheelMoveTheParameterAndTheBands)
{
    ASSERT_TRUE(open(silence()));
    const Image before = w.capture();
    // The MID label sits right of the low/mid handle.
    const int oldLabel = static_cast<int>(axisX(150.0)) + 10;
    ASSERT_GT(countNear(before, kAccent, 60, oldLabel, 284, 30, 11), 5);

    dragHorizontal(axisX(150.0), axisX(300.0), 330.0);
    const std::vector<EditEvent> ev = gestureEvents();
    SCOPED_TRACE(toString(ev));
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev.front().kind, EditEvent::Begin);
    EXPECT_EQ(ev.front().id, kXlow);
    EXPECT_EQ(ev.back().kind, EditEvent::End);
    const double dragged = ev[ev.size() - 2].value;
    EXPECT_NEAR(dragged, 300.0, 6.0); // within a pixel of the pointer

    Image img;
    const int newX = static_cast<int>(std::lround(axisX(dragged)));
    const int newLabel = newX + 10;
    EXPECT_TRUE(w.captureUntil([&](const Image& i) {
        return countNear(i, kAccent, 60, newLabel, 284, 30, 11) > 5;
    }, img)) << "the MID label did not follow";
    EXPECT_TRUE(saveCapture(img, "analyzer-crossover-dragged"));
    EXPECT_LE(countNear(img, kAccent, 60, oldLabel, 284, 30, 11), 1);
    // The handle's line (lit: the pointer is still on it) is where the value is.
    EXPECT_LE(colourDistance(img.at(newX, 330), kAccent), 40) << toString(img.at(newX, 330));
    EXPECT_GT(colourDistance(img.at(static_cast<int>(axisX(150.0)), 330), kAccent), 100);

    // One wheel step up: one gesture, the frequency times (800/30)^0.025.
    w.x.wheel(true);
    const std::vector<EditEvent> wheel = gestureEvents();
    expectOneShot(wheel, kXlow, dragged * std::pow(800.0 / 30.0, 0.025));
}

// A parameter value that is no number (which the processor does not take)
// changes nothing on screen: no "nan" texts, the crossover handles stay
// where they were and can still be dragged.
TEST_F(EditorViews, NonFiniteParameterValuesLeaveThePictureAndTheHandlesAsTheyWere)
{
    ASSERT_TRUE(open(silence()));
    Image before;
    ASSERT_TRUE(waitForPicture([&](const Image& i) {
        const Image previous = before;
        before = i;
        return !previous.empty() && sameRegion(previous, i, 0, 0, 960, 816);
    }, before, 5000)) << "the picture does not settle in silence";

    const double bad[] = { std::nan(""), HUGE_VAL, -HUGE_VAL };
    for (uint32_t id = 0; id < 34; ++id)
        w.host.queueParamValue(id, bad[id % 3]);
    w.settle(500);
    const Image after = w.capture();
    EXPECT_TRUE(saveCapture(after, "nonfinite-parameters"));
    EXPECT_TRUE(sameRegion(before, after, 0, 0, 960, 816)) << "the picture changed";

    dragHorizontal(axisX(150.0), axisX(300.0), 330.0);
    const std::vector<EditEvent> ev = gestureEvents();
    SCOPED_TRACE(toString(ev));
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev.front().id, kXlow);
    EXPECT_NEAR(ev[ev.size() - 2].value, 300.0, 6.0);
}

// One input sample that is not audio (NaN, infinite, 3e38) counts as
// silence: the spectrum of silence stays as it is, without a comb of
// full-height spikes.
TEST_F(EditorViews, InputSamplesThatAreNotAudioLeaveTheSpectrumSilent)
{
    // The next input sample, once; silence otherwise. Shared with the host,
    // which may still process after the test body.
    struct Pending {
        float sample = 0.0f;
        bool armed = false;
    };
    const auto pending = std::make_shared<Pending>();
    ASSERT_TRUE(open([pending](int64_t) {
        const bool once = pending->armed;
        pending->armed = false;
        return once ? pending->sample : 0.0f;
    }));
    Image before;
    ASSERT_TRUE(waitForPicture([&](const Image& i) {
        const Image previous = before;
        before = i;
        return !previous.empty() && sameRegion(previous, i, 24, 268, 912, 144);
    }, before, 5000)) << "the analyzer does not settle in silence";

    for (const float bad : { std::nanf(""), HUGE_VALF, 3e38f }) {
        SCOPED_TRACE(bad);
        pending->sample = bad;
        pending->armed = true;
        // The sample stays in the analysed window for 4096 frames; the host
        // loop, drawing in software, takes longer than real time for them.
        for (int k = 0; k < 15; ++k) {
            w.settle(100);
            const Image img = w.capture();
            if (!sameRegion(before, img, 24, 268, 912, 144)) {
                EXPECT_TRUE(saveCapture(img, "analyzer-nonfinite-sample"));
                ADD_FAILURE() << "the spectrum changed " << (k + 1) * 100 << " ms after the sample";
                break;
            }
        }
    }
}

// The same spectrum at 75 % and 150 %: the curves and their clip scale
// with the window.
TEST_F(EditorViews, SpectrumScalesWithTheWindow)
{
    const double hz = 120.0 * kRate / 4096.0;
    ASSERT_TRUE(open(sine(hz, 0.25)));
    w.host.blocksPerStep = 8;
    const double peakLx = 58.0 + std::round(displayBinOf(hz)) * 3.623431;
    struct Size {
        unsigned w, h;
        const char* name;
    };
    for (const Size& sz : { Size { 720, 612, "views-075" }, Size { 1440, 1224, "views-150" } }) {
        SCOPED_TRACE(sz.name);
        ASSERT_TRUE(w.resizeFromHost(sz.w, sz.h));
        const double sc = sz.w / 960.0;
        // The output line near the sine's level in the sine's column, and
        // on the bottom edge (inside the clip) far from it.
        auto lineAt = [&](const Image& i, double lx, double ly0, double ly1) {
            const int x = static_cast<int>(lx * sc);
            for (int y = static_cast<int>(ly0 * sc); y < static_cast<int>(ly1 * sc); ++y)
                if (colourDistance(i.at(x, y), kAccent) <= 40)
                    return true;
            return false;
        };
        Image img;
        const bool shown = waitForPicture([&](const Image& i) {
            return i.width == static_cast<int>(sz.w) && lineAt(i, peakLx, levelY(-8.0), levelY(-16.0));
        }, img, 5000);
        EXPECT_TRUE(saveCapture(img, sz.name));
        EXPECT_TRUE(shown);
        // (thin there: half of it lies outside the clip)
        bool bottomLine = false;
        for (int y = static_cast<int>(386.0 * sc); y <= static_cast<int>(390.0 * sc); ++y) {
            const Rgb c = img.at(static_cast<int>(axisX(60.0) * sc), y);
            bottomLine = bottomLine || c.r - c.b > 40;
        }
        EXPECT_TRUE(bottomLine);
        EXPECT_FALSE(lineAt(img, axisX(60.0), 296.0, 386.0));
        // Nothing of the curves below the plot.
        EXPECT_FALSE(lineAt(img, peakLx, 391.0, 395.0));
    }
}

// ---------------------------------------------------------------------------
// Band panels

TEST_F(EditorViews, SoloMuteAndBypassButtonsToggleTheirParametersAndDimPanels)
{
    ASSERT_TRUE(open(silence()));
    struct Case {
        int band, button; // 0 solo, 1 mute, 2 bypass
        bool dimmed[3];
        Rgb fill;
        const char* name;
    };
    const Case cases[] = {
        { 1, 0, { true, false, true }, kAccent, "band-mid-solo" },
        { 0, 1, { true, false, false }, kWarn, "band-low-mute" },
        { 2, 2, { false, false, true }, kTextMid, "band-high-bypass" },
    };
    const double panelX[3] = { 24, 336, 648 };
    const int offsets[3] = { kSolo, kMute, kBypass };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.settle(100);
        const Image before = w.capture();
        const double bx = panelX[c.band] + 190 + 28 * c.button;
        const uint32_t p = bandParam(c.band, offsets[c.button]);
        click(bx + 12, 448);
        expectOneShot(gestureEvents(), p, 1.0);

        // A plain spot of each panel below the caption row, between the knobs.
        auto dimmedAsExpected = [&](const Image& i) {
            for (int b = 0; b < 3; ++b) {
                const int px = static_cast<int>(panelX[b] + 168), py = 580;
                const Rgb want = c.dimmed[b] ? blend(before.at(px, py), kPanelDim, kPanelDimAlpha) : before.at(px, py);
                if (colourDistance(i.at(px, py), want) > 2)
                    return false;
            }
            return colourDistance(i.at(static_cast<int>(bx + 3), 440), c.fill) <= 3;
        };
        Image img;
        const bool ok = w.captureUntil(dimmedAsExpected, img);
        EXPECT_TRUE(saveCapture(img, c.name));
        EXPECT_TRUE(ok) << "button " << toString(img.at(static_cast<int>(bx + 3), 440));

        // Off again: the panels look as before.
        click(bx + 12, 448);
        expectOneShot(gestureEvents(), p, 0.0);
        EXPECT_TRUE(w.captureUntil([&](const Image& i) {
            for (int b = 0; b < 3; ++b) {
                const int px = static_cast<int>(panelX[b] + 168);
                if (colourDistance(i.at(px, 580), before.at(px, 580)) > 1)
                    return false;
            }
            return true;
        }, img));
    }
}

// ---------------------------------------------------------------------------
// Meters

TEST_F(EditorViews, MetersShowAFedLevelAndMinusInfinityInSilence)
{
    ASSERT_TRUE(open(silence()));
    // Audio at least as fast as real time, so the meters fall in time.
    w.host.blocksPerStep = 16;
    // The IN and OUT peak readouts, "-inf" from the start.
    const int rx = 36, ry = 230, rw = 160, rh = 16;
    w.settle(300);
    const Image quiet = w.capture();
    EXPECT_TRUE(saveCapture(quiet, "meters-silence"));
    // No bar in the IN left well.
    EXPECT_LE(colourDistance(quiet.at(58, 200), kRecess), 2) << toString(quiet.at(58, 200));

    // A -12 dBFS sine: the bars reach 2.1 units per dB above -54 dB.
    w.host.inputSignal = sine(1000.0, 0.25);
    Image img;
    const bool lit = waitForPicture([&](const Image& i) {
        return colourDistance(i.at(58, 200), kRecess) > 30 && colourDistance(i.at(156, 200), kRecess) > 30;
    }, img, 4000);
    w.settle(300);
    img = w.capture();
    EXPECT_TRUE(saveCapture(img, "meters-sine-minus12"));
    ASSERT_TRUE(lit);
    int top = -1;
    for (int y = 98; y < 224 && top < 0; ++y)
        if (colourDistance(img.at(58, y), kRecess) > 30)
            top = y;
    const double expectTop = 224.0 - 2.1 * (-12.0 + 54.0) - 1.0; // the hold marker sits 1 unit higher
    EXPECT_NEAR(top, expectTop, 3.0);
    EXPECT_FALSE(sameRegion(img, quiet, rx, ry, rw, rh)) << "the readouts still show -inf";

    // Silence again: the meters fall, the holds expire and the readouts go
    // back to exactly the picture of "-inf".
    w.host.inputSignal = silence();
    const bool back = waitForPicture([&](const Image& i) {
        return sameRegion(i, quiet, rx, ry, rw, rh) && colourDistance(i.at(58, 200), kRecess) <= 2;
    }, img, 10000);
    EXPECT_TRUE(saveCapture(img, "meters-silence-again"));
    EXPECT_TRUE(back);
}

// ---------------------------------------------------------------------------
// Shape preview

TEST_F(EditorViews, ShapePreviewFollowsShapeSpeedAndMacroButNotLevel)
{
    ASSERT_TRUE(open(silence()));
    // The low band's preview box.
    const int px = 40, py = 502, pw = 256, ph = 60;
    w.settle(200);
    Image current = w.capture();

    // The LEVEL knob moves, the preview does not.
    w.host.queueParamValue(bandParam(0, kLevel), -9.0);
    Image img;
    EXPECT_TRUE(w.captureUntil([&](const Image& i) { return !sameRegion(i, current, 240, 690, 40, 50); }, img))
        << "the LEVEL knob did not move";
    EXPECT_TRUE(sameRegion(img, current, px, py, pw, ph)) << "the preview changed with the level";
    current = img;

    struct Step {
        uint32_t param;
        double value;
        const char* name;
    };
    const Step steps[] = {
        { bandParam(0, kSpeed), 40.0, "preview-low-speed-40" },
        { kMacro, 100.0, "preview-macro-plus100" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        w.host.queueParamValue(s.param, s.value);
        EXPECT_TRUE(w.captureUntil([&](const Image& i) { return !sameRegion(i, current, px, py, pw, ph); }, img));
        w.settle(100);
        img = w.capture();
        EXPECT_TRUE(saveCapture(img, s.name));
        current = img;
    }

    // SMOOTH by a click on its segment: the parameter and the picture change.
    click(24 + 16 + 85.333336 * 2 + 40, 478);
    expectOneShot(gestureEvents(), bandParam(0, kShape), 2.0);
    EXPECT_TRUE(w.captureUntil([&](const Image& i) { return !sameRegion(i, current, px, py, pw, ph); }, img));
    w.settle(100);
    EXPECT_TRUE(saveCapture(w.capture(), "preview-low-smooth"));
}

// ---------------------------------------------------------------------------
// Allocation

TEST_F(EditorViews, IdleStepAndDrawingAllocateNothing)
{
    // Counted on this thread only (the driver's render threads have nothing
    // to do with the editor's idle step), and only what the plug-in asks
    // for. The count sees it: opening the editor makes some.
    setAllocationFilter(calledFromPlugin);
    countAllocationsOnThisThread(true);
    ASSERT_TRUE(open(sine(440.0, 0.5)));
    countAllocationsOnThisThread(false);
    EXPECT_GT(allocationCount(), 0);

    w.settle(300);
    w.host.timerPhase = [](bool entering) { countAllocationsOnThisThread(entering); };
    resetAllocationCount();
    // Analyses, meters, hover changes and a shape preview recomputation.
    w.host.queueParamValue(kMacro, 50.0);
    w.moveToLogical(axisX(150.0), 330.0);
    w.settle(300);
    w.moveToLogical(24 + 190 + 12, 448);
    w.settle(300);
    w.host.queueParamValue(bandParam(1, kSpeed), 80.0);
    w.settle(600);
    w.host.timerPhase = nullptr;
    countAllocationsOnThisThread(false);
    EXPECT_EQ(allocationCount(), 0);
    EXPECT_TRUE(saveCapture(w.capture(), "views-while-counting"));
}

} // namespace
