// Pointer, wheel and modifier input sent to the editor window through the X
// server, and the parameter gestures the host receives for it.
#include "EditorWindow.hpp"
#include "ParameterModel.hpp"
#include "PresetTestSupport.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace kelvane_test;

namespace {

struct KnobAt {
    double cx, cy;
    uint32_t param;
};

// Knob centres in logical units and the parameters they edit.
constexpr KnobAt kMacro{480, 156, 0};
constexpr KnobAt kOutput{735, 146, 1};
constexpr KnobAt kMix{864, 146, 2};
constexpr KnobAt kLowAttack{110, 606, 7};
constexpr KnobAt kLowSustain{226, 606, 8};
constexpr KnobAt kLowSpeed{82, 714, 9};
constexpr KnobAt kMidLevel{256 + 312, 714, 21};
constexpr KnobAt kHighLength{170 + 624, 714, 28};

// Normalised position of a logarithmic value and back.
double logNorm(double v, double lo, double hi)
{
    return std::log(v / lo) / std::log(hi / lo);
}
double logValue(double n, double lo, double hi)
{
    return lo * std::pow(hi / lo, std::clamp(n, 0.0, 1.0));
}

class EditorInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath())) << w.error();
        w.takeEditorEvents();
    }

    std::vector<EditEvent> drag(const KnobAt& k, double travel, bool shift = false)
    {
        w.dragVertical(k.cx, k.cy, travel, shift);
        EXPECT_TRUE(w.waitForGestureEnd()) << "no gesture end; got " << toString(w.host.events);
        return w.takeEditorEvents();
    }

    void click(double lx, double ly)
    {
        w.pressAt(lx, ly);
        w.release();
    }

    void controlClick(const KnobAt& k)
    {
        w.x.key(XK_Control_L, true);
        click(k.cx, k.cy);
        w.x.key(XK_Control_L, false);
    }

    void wheel(const KnobAt& k, bool up, bool shift = false)
    {
        w.moveToLogical(k.cx, k.cy);
        w.settle(40);
        if (shift)
            w.x.key(XK_Shift_L, true);
        w.x.wheel(up);
        if (shift)
            w.x.key(XK_Shift_L, false);
    }

    // Nothing more than this, after a quiet spell.
    std::vector<EditEvent> quietEvents(int ms = 300)
    {
        w.settle(ms);
        return w.takeEditorEvents();
    }

    // What arrived once `ends` gestures have ended (waiting for them, so a
    // slow machine gets the time it needs), after a short quiet spell.
    std::vector<EditEvent> eventsAfterEnds(size_t ends)
    {
        w.host.pumpUntil([&] {
            size_t n = 0;
            for (const EditEvent& e : w.host.events)
                n += e.kind == EditEvent::End ? 1 : 0;
            return n >= ends;
        }, 5000);
        return quietEvents(150);
    }

    EditorWindow w;
};

double relTol(double v)
{
    return 1e-4 * std::max(1.0, std::abs(v));
}

// One drag gesture: begin, values moving one way, end, all on one
// parameter, ending at `expected`.
void expectDragGesture(const std::vector<EditEvent>& ev, uint32_t param, double start, double expected)
{
    SCOPED_TRACE(toString(ev));
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev.front().kind, EditEvent::Begin);
    EXPECT_EQ(ev.front().id, param);
    EXPECT_EQ(ev.back().kind, EditEvent::End);
    EXPECT_EQ(ev.back().id, param);
    double prev = start;
    const double dir = expected >= start ? 1.0 : -1.0;
    for (size_t i = 1; i + 1 < ev.size(); ++i) {
        EXPECT_EQ(ev[i].kind, EditEvent::Value) << i;
        EXPECT_EQ(ev[i].id, param) << i;
        EXPECT_GE((ev[i].value - prev) * dir, -1e-9) << "value went back at " << i;
        prev = ev[i].value;
    }
    EXPECT_NEAR(ev[ev.size() - 2].value, expected, relTol(expected));
}

void expectOneShot(const std::vector<EditEvent>& ev, uint32_t param, double value)
{
    SCOPED_TRACE(toString(ev));
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EditEvent::Begin);
    EXPECT_EQ(ev[0].id, param);
    EXPECT_EQ(ev[1].kind, EditEvent::Value);
    EXPECT_EQ(ev[1].id, param);
    EXPECT_NEAR(ev[1].value, value, relTol(value));
    EXPECT_EQ(ev[2].kind, EditEvent::End);
    EXPECT_EQ(ev[2].id, param);
}

// ---------------------------------------------------------------------------
// Knob drags

struct DragCase {
    const char* name;
    KnobAt knob;
    double start;
    double travel; // logical units, up positive
    bool shift;
    double expected;
};

TEST_F(EditorInput, KnobDragsTravelTheirRangeAndReportOneGesture)
{
    const DragCase cases[] = {
        // 220 units for a band or header knob's full range, 300 for the macro.
        {"low sustain half range up", kLowSustain, 0, 110, false, 100},
        {"low attack up", kLowAttack, 30, 22, false, 50},
        {"output down", kOutput, 0, -44, false, -7.2},
        {"mix down", kMix, 100, -55, false, 75},
        {"mid level up", kMidLevel, 0, 55, false, 9},
        {"macro down", kMacro, 0, -75, false, -50},
        // Logarithmic knobs move in the logarithm of the value.
        {"low speed down", kLowSpeed, 20, -44, false, logValue(logNorm(20, 1, 50) - 0.2, 1, 50)},
        {"high length up", kHighLength, 200, 22, false, logValue(logNorm(200, 20, 2000) + 0.1, 20, 2000)},
        // Shift: 1000 units for the full range, the macro knob included.
        {"low attack fine", kLowAttack, 30, 100, true, 50},
        {"macro fine", kMacro, 0, -300, true, -60},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectDragGesture(drag(c.knob, c.travel, c.shift), c.knob.param, c.start, c.expected);
        // Back to the default for the next case on the same knob.
        controlClick(c.knob);
        expectOneShot(eventsAfterEnds(1), c.knob.param, c.start);
    }
}

TEST_F(EditorInput, MacroDragStopsAtTheRangeEndAndSendsNothingMore)
{
    // 150 units down from 0 reach -100; the last 50 units send nothing.
    const std::vector<EditEvent> ev = drag(kMacro, -200);
    expectDragGesture(ev, 0, 0, -100);
    const long atEnd = std::count_if(ev.begin(), ev.end(), [](const EditEvent& e) {
        return e.kind == EditEvent::Value && std::abs(e.value + 100) < 1e-6;
    });
    EXPECT_EQ(atEnd, 1) << toString(ev);
}

TEST_F(EditorInput, OtherButtonsNeitherEditNorEndADrag)
{
    w.pressAt(kMix.cx, kMix.cy);
    w.settle(40);
    // Right button press and release in the middle of the drag.
    w.x.button(3, true);
    w.x.button(3, false);
    w.settle(40);
    w.x.moveTo(w.editor, 864, 146 + 55);
    w.settle(40);
    w.release();
    ASSERT_TRUE(w.waitForGestureEnd());
    expectDragGesture(w.takeEditorEvents(), 2, 100, 75);

    // A right click alone on a knob does nothing.
    w.moveToLogical(kLowAttack.cx, kLowAttack.cy);
    w.settle(40);
    w.x.click(3);
    EXPECT_TRUE(quietEvents().empty());
}

TEST_F(EditorInput, ClosingTheEditorInTheMiddleOfADragEndsItsGesture)
{
    w.pressAt(kMix.cx, kMix.cy);
    w.settle(40);
    w.x.moveTo(w.editor, 864, 146 + 22);
    ASSERT_TRUE(w.host.pumpUntil([&] { return !w.host.events.empty(); }, 3000));
    w.settle(60);
    // The host closes the editor while the button is still down.
    w.close();
    w.settle(60);
    w.release();
    expectDragGesture(w.takeEditorEvents(), 2, 100, 90);
}

// ---------------------------------------------------------------------------
// Resets

TEST_F(EditorInput, DoubleClickResetsToTheDefaultInOneGesture)
{
    // Move LOW ATTACK off its default of 30 first.
    wheel(kLowAttack, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 7, 35);

    click(kLowAttack.cx, kLowAttack.cy);
    click(kLowAttack.cx, kLowAttack.cy);
    const std::vector<EditEvent> ev = eventsAfterEnds(2);
    SCOPED_TRACE(toString(ev));
    // The first press opens a drag gesture that its release closes without a
    // value; the second press is the reset.
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, EditEvent::Begin);
    EXPECT_EQ(ev[1].kind, EditEvent::End);
    expectOneShot({ev[2], ev[3], ev[4]}, 7, 30);

    // A reset press forgets the click, so the next quick press drags again.
    expectDragGesture(drag(kLowAttack, 22), 7, 30, 50);
}

TEST_F(EditorInput, SlowSecondPressIsNoDoubleClick)
{
    click(kLowAttack.cx, kLowAttack.cy);
    w.settle(450); // longer than the 349 ms double-click time
    click(kLowAttack.cx, kLowAttack.cy);
    const std::vector<EditEvent> ev = eventsAfterEnds(2);
    SCOPED_TRACE(toString(ev));
    ASSERT_EQ(ev.size(), 4u);
    for (size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].kind, i % 2 == 0 ? EditEvent::Begin : EditEvent::End);
        EXPECT_EQ(ev[i].id, 7u);
    }
}

TEST_F(EditorInput, ControlClickResetsAndStartsNoDrag)
{
    expectDragGesture(drag(kMacro, 75), 0, 0, 50);

    w.x.key(XK_Control_L, true);
    w.pressAt(kMacro.cx, kMacro.cy);
    w.settle(40);
    // Moving with the button held edits nothing: there is no drag.
    w.x.moveTo(w.editor, 480, 156 - 40);
    w.settle(40);
    w.release();
    w.x.key(XK_Control_L, false);
    expectOneShot(eventsAfterEnds(1), 0, 0);
}

// ---------------------------------------------------------------------------
// Wheel

TEST_F(EditorInput, WheelStepsInOneGestureEach)
{
    // One unit is 2.5 % of the range, 0.4 % with Shift.
    wheel(kMix, false);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 2, 97.5);

    wheel(kMix, true, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 2, 97.9);

    wheel(kMix, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 2, 100);

    // At the range end the value stays, and the gesture is still sent.
    wheel(kMix, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 2, 100);

    wheel(kLowSpeed, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 9, logValue(logNorm(20, 1, 50) + 0.025, 1, 50));

    wheel(kLowSustain, false, true);
    ASSERT_TRUE(w.waitForGestureEnd());
    expectOneShot(w.takeEditorEvents(), 8, -0.8);
}

TEST_F(EditorInput, WheelOverEmptySpaceSendsNothing)
{
    wheel(KnobAt{620, 110, 0}, true);
    wheel(KnobAt{300, 30, 0}, false);
    EXPECT_TRUE(quietEvents().empty());
}

// ---------------------------------------------------------------------------
// Crossover handles in the analyzer

TEST_F(EditorInput, CrossoverHandleDragsAndResets)
{
    // The low/mid handle sits on the analyzer's frequency axis at 150 Hz.
    const double handleX = 58 + 125.36634 * std::log(150.0 / 20.0);
    w.pressAt(handleX, 330);
    w.settle(40);
    w.x.moveTo(w.editor, 940, 330);
    w.settle(40);
    w.release();
    ASSERT_TRUE(w.waitForGestureEnd());
    const std::vector<EditEvent> ev = w.takeEditorEvents();
    ASSERT_GE(ev.size(), 3u) << toString(ev);
    EXPECT_EQ(ev.front().kind, EditEvent::Begin);
    EXPECT_EQ(ev.front().id, 3u);
    EXPECT_EQ(ev.back().kind, EditEvent::End);
    EXPECT_NEAR(ev[ev.size() - 2].value, 800, 1e-3) << toString(ev);

    // The handle now sits at 800 Hz; a double click puts it back to 150. The
    // double-click memory names the element, not the spot: wait so that the
    // first click is not taken as the second of the drag's press.
    w.settle(450);
    const double at800 = 58 + 125.36634 * std::log(800.0 / 20.0);
    click(at800, 300);
    click(at800, 300);
    const std::vector<EditEvent> reset = eventsAfterEnds(2);
    ASSERT_EQ(reset.size(), 5u) << toString(reset);
    expectOneShot({reset[2], reset[3], reset[4]}, 3, 150);
}

// ---------------------------------------------------------------------------
// SIZE: the editor asks the host for the next of four sizes.

TEST_F(EditorInput, SizeButtonStepsTheWindowThroughTheHost)
{
    // The header bar draws the button, recess inside, and with it its hit
    // rectangle.
    const Image first = w.capture();
    ASSERT_LE(colourDistance(first.at(852, 24), Rgb{11, 12, 13}), 2) << toString(first.at(852, 24));

    auto press = [&](unsigned expectWidth) {
        SCOPED_TRACE("to " + std::to_string(expectWidth));
        w.host.resizeRequests.clear();
        click(869, 31);
        // Exactly 960 : 816, the bottom row included.
        const unsigned expectHeight = expectWidth * 816 / 960;
        ASSERT_TRUE(w.host.pumpUntil([&] { return w.width() == expectWidth && w.height() == expectHeight; }, 3000))
            << "window is " << w.width() << "x" << w.height();
        ASSERT_FALSE(w.host.resizeRequests.empty());
        EXPECT_EQ(w.host.resizeRequests.back(), std::make_pair(expectWidth, expectHeight));
        // The whole window shows the new frame.
        Image img;
        EXPECT_TRUE(w.captureUntil([](const Image& i) {
            return colourDistance(i.at(3, i.height - 3), Rgb{13, 14, 15}) <= 1 &&
                   colourDistance(i.at(i.width - 3, i.height - 3), Rgb{13, 14, 15}) <= 1;
        }, img));
        w.settle(450); // no double click with the next press
    };
    press(1200);
    press(1440);
    press(720);
    press(960);
    // From a width between the steps to the next step up.
    ASSERT_TRUE(w.resizeFromHost(1001, 851));
    press(1200);
    ASSERT_TRUE(w.resizeFromHost(1435, 1220));
    press(720);
    EXPECT_TRUE(quietEvents().empty()) << "SIZE edits no parameter";
}

// ---------------------------------------------------------------------------
// Scaled windows: pointer positions and travel divide by width / 960.

TEST_F(EditorInput, PointerMapsThroughTheWindowScale)
{
    struct Scale {
        unsigned w, h;
        double travel; // logical, 33 window pixels
        double expected;
    };
    const Scale scales[] = {{720, 612, 44, 70}, {1440, 1224, 22, 50}};
    for (const Scale& sc : scales) {
        SCOPED_TRACE(std::to_string(sc.w));
        ASSERT_TRUE(w.resizeFromHost(sc.w, sc.h));
        w.settle(100);
        w.takeEditorEvents();
        // Drag LOW ATTACK (30) at its scaled position; the travel in pixels
        // is the logical travel times the scale.
        expectDragGesture(drag(kLowAttack, sc.travel), 7, 30, sc.expected);
        // Reset it for the next scale.
        controlClick(kLowAttack);
        expectOneShot(eventsAfterEnds(1), 7, 30);

        // The macro knob's hit circle (radius 52 + 24) in window pixels:
        // 75 units from the centre hits, 77 misses.
        click(kMacro.cx + 75, kMacro.cy);
        std::vector<EditEvent> ev = eventsAfterEnds(1);
        ASSERT_EQ(ev.size(), 2u) << toString(ev);
        EXPECT_EQ(ev[0].id, 0u);
        click(kMacro.cx + 77, kMacro.cy);
        EXPECT_TRUE(quietEvents().empty());
    }
}

// A host may impose a size of another shape: the layout is scaled to fit
// and centred, and input lands on what is drawn there, down to the bottom
// row of the band panels.
TEST_F(EditorInput, ClicksLandOnWhatIsDrawnAtAnyHostSize)
{
    struct Size {
        unsigned w, h;
    };
    const Size sizes[] = {{1100, 866}, {900, 1000}};
    constexpr uint32_t kMidBypass = kelvane::kParamMidBypass;
    constexpr double kMidBypassX = 336 + 190 + 56 + 12, kMidBypassY = 448;
    for (const Size& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        ASSERT_TRUE(w.resizeFromHost(sz.w, sz.h));
        w.settle(100);
        w.takeEditorEvents();
        // The mid band's bypass switch, on and off again.
        click(kMidBypassX, kMidBypassY);
        expectOneShot(eventsAfterEnds(1), kMidBypass, 1);
        click(kMidBypassX, kMidBypassY);
        expectOneShot(eventsAfterEnds(1), kMidBypass, 0);
        // The mid LEVEL knob, in the row the window used to cut off.
        w.settle(450); // no double click with the next press
        controlClick(kMidLevel);
        expectOneShot(eventsAfterEnds(1), kMidLevel.param, 0);
        w.settle(450);
    }
}

// ---------------------------------------------------------------------------
// A host that does not process

// A host whose transport is stopped may call no process at all (CLAP allows
// it) and answers the plug-in's requests for a parameter flush instead. An
// edit is then still the plug-in's value, the host hears its gesture from
// the flushes, and the state the host saves carries it.
TEST(EditorInputStopped, AnEditReachesTheHostByFlushAndTheSavedState)
{
    EditorWindow w;
    w.host.processAudio = false;
    ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath())) << w.error();
    w.settle(100);
    w.takeEditorEvents();

    w.dragVertical(kMacro.cx, kMacro.cy, 60);
    EXPECT_TRUE(w.waitForGestureEnd()) << w.host.clapHost().paramFlushRequests << " flush requests";
    expectDragGesture(w.takeEditorEvents(), kMacro.param, 0, 40);
    EXPECT_GT(w.host.flushes, 0);

    const double value = w.host.clapPlugin()->paramValue(kMacro.param).value_or(-1);
    EXPECT_NEAR(value, 40, relTol(40));
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(w.host.clapPlugin()->saveState(chunk));
    EXPECT_EQ(valueInChunk(chunk, "kelvane"), static_cast<float>(value));
}

} // namespace
