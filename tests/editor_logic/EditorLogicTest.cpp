/*
 * Pins down the numbers behind the editor's layout, hit testing, input handling and value texts,
 * without opening a window. Most tests feed a table of inputs to a function and compare the
 * results with values worked out by hand, often on both sides of a limit. Positions are in the
 * layout's logical units, 960 by 816, unless a test is about window pixels. The hit tests build a
 * HitLayout from the real knob table and add header and band rectangles only where they need them.
 * A change to a range, a pad or a rounding rule therefore shows up here as a changed expected
 * number.
 */
#include "EditorLogic.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>

using namespace kelvane;

namespace {

// Sets the knobs only. The rectangles and crossover frequencies keep their defaults, and
// CrossoverHandlesOnAnalyzerAxis expects the handles at 150 and 4000 Hz from them. Each test keeps
// its KnobTable as a local declared before the layout, so the table outlives it.
HitLayout defaultLayout(const KnobSpec (&knobs)[kKnobCount])
{
    HitLayout l;
    l.knobs = knobs;
    return l;
}

// Filled through knobLayout, so the hit tests use the same positions that
// TableHoldsMacroHeaderAndBandKnobs checks.
struct KnobTable {
    KnobSpec knobs[kKnobCount];
    KnobTable()
    {
        for (int k = 0; k < kKnobCount; ++k)
            knobs[k] = knobLayout(k);
    }
};

// The header and band rectangles as the drawing writes them.
void fillDrawnRects(HitLayout& l)
{
    // Each rectangle is x, y, width, height. The previous button ends at 318 + 30 = 348, where the
    // name box starts, and that one ends at 524, where the next button starts. Shared edges like
    // these are why the rectangles have to be half-open.
    l.prevRect = { 318, 16, 30, 30 };
    l.nextRect = { 524, 16, 30, 30 };
    l.presetNameRect = { 348, 16, 176, 30 };
    l.headerSaveRect = { 560, 16, 44, 30 };
    l.cleanRect = { 612, 18, 58, 26 };
    l.clipRect = { 670, 18, 58, 26 };
    l.autoGainRect = { 740, 18, 96, 26 };
    l.sizeRect = { 846, 18, 46, 26 };
    l.powerRect = { 900, 18, 36, 26 };
    // The left edges of the three bands, 312 apart, the same step as between their knobs.
    const float x0[3] = { 24, 336, 648 };
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 3; ++i) {
            // Three shape cells of 85.33 units fill 256 without a gap, from 40 to 296 in the first
            // band. The band buttons below are 24 wide at a step of 28, which leaves 4 units
            // between them.
            l.shapeRects[b][i] = { x0[b] + 16 + 85.333336f * static_cast<float>(i), 466, 85.333336f, 24 };
            l.bandButtonRects[b][i] = { x0[b] + 190 + 28 * static_cast<float>(i), 437, 24, 22 };
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Layout space and window sizes

TEST(EditorLayout, PointerPositionsScaleWithWindowWidth)
{
    // Dividing a window position by the scale gives the logical one. At width 720 the window's
    // middle, 360 by 306, becomes 480 by 408, the middle of the layout.
    const float s = layoutScale(720);
    EXPECT_FLOAT_EQ(s, 0.75f);
    EXPECT_NEAR(360.0f / s, 480.0f, 1e-3f);
    EXPECT_NEAR(306.0f / s, 408.0f, 1e-3f);
    EXPECT_FLOAT_EQ(layoutScale(960), 1.0f);
}

// At a window of the layout's shape the width alone sets the scale, as it
// always has; at any other shape the layout is scaled to fit whole and
// centred on whole pixels.
TEST(EditorLayout, LayoutFitsWholeAndCentredInAnyWindow)
{
    // 20 to 17 is exactly the shape of 960 by 816, so these sizes, from 580 x 493 to 1920 x 1632,
    // leave no remainder. That is why the offsets are compared exactly and no margins may be
    // reported.
    for (unsigned k = 29; k <= 96; ++k) {
        const unsigned w = 20 * k, h = 17 * k;
        const LayoutView v = layoutView(w, h);
        EXPECT_EQ(v.scale, layoutScale(w)) << w << "x" << h;
        EXPECT_EQ(v.offsetX, 0.0f) << w << "x" << h;
        EXPECT_EQ(v.offsetY, 0.0f) << w << "x" << h;
        EXPECT_FALSE(v.margins) << w << "x" << h;
        EXPECT_EQ(v.width, w) << w << "x" << h;
    }
    // In the first case the height sets the scale to 866 / 816, the layout becomes 1018.8 wide and
    // counts as 1019, and of the 81 pixels left over 40 go to the left. In the second the width
    // sets 0.9375, the layout is 765 high, and half of the remaining 235 is cut to 117.
    const struct { unsigned w, h; float scale, offsetX, offsetY; unsigned width; } cases[] = {
        { 1100, 866, 866.0f / 816.0f, 40, 0, 1019 },  // wider: by the height, centred across
        { 900, 1000, 900.0f / 960.0f, 0, 117, 900 },  // taller: by the width, centred down
        { 960, 1016, 1.0f, 0, 100, 960 },
        { 960, 815, 815.0f / 816.0f, 0, 0, 959 },     // a row short of the shape
        { 1001, 851, 1001.0f / 960.0f, 0, 0, 1001 },  // the shape to the nearest pixel
    };
    for (const auto& c : cases) {
        const LayoutView v = layoutView(c.w, c.h);
        EXPECT_NEAR(v.scale, c.scale, 1e-6f) << c.w << "x" << c.h;
        EXPECT_EQ(v.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_EQ(v.offsetY, c.offsetY) << c.w << "x" << c.h;
        EXPECT_EQ(v.width, c.width) << c.w << "x" << c.h;
        // Both corners of the layout map back to the window where it is drawn.
        EXPECT_NEAR(v.toLogicalX(c.offsetX), 0.0f, 1e-3f);
        EXPECT_NEAR(v.toLogicalY(c.offsetY + 816.0f * v.scale), 816.0f, 1e-3f);
        // The far corner has to stay inside the window as well, or part of the layout would be cut
        // off. The 0.01 only absorbs float rounding.
        EXPECT_LE(c.offsetX + 960.0f * v.scale, static_cast<float>(c.w) + 0.01f);
        EXPECT_LE(c.offsetY + 816.0f * v.scale, static_cast<float>(c.h) + 0.01f);
    }
}

TEST(EditorLayout, GeometryConstraintsAndInitialSizeFollowScaleFactor)
{
    // The minimum is 60 % of the layout: 816 * 0.6 = 489.6 is expected as 489, and at a factor of
    // 1.5 the 734.4 as 734.
    WindowSize min1 = minimumWindowSize(1.0);
    EXPECT_EQ(min1.width, 576u);
    EXPECT_EQ(min1.height, 489u);
    WindowSize size {};
    // False means the default size stays, and a factor of 1.01 still counts as unscaled. The size
    // is read only after a true result, hence ASSERT_TRUE further down.
    EXPECT_FALSE(initialWindowSize(1.0, size));
    EXPECT_FALSE(initialWindowSize(1.01, size));

    WindowSize min15 = minimumWindowSize(1.5);
    EXPECT_EQ(min15.width, 864u);
    EXPECT_EQ(min15.height, 734u);
    ASSERT_TRUE(initialWindowSize(1.5, size));
    EXPECT_EQ(size.width, 1440u);
    EXPECT_EQ(size.height, 1224u);

    ASSERT_TRUE(initialWindowSize(2.0, size));
    EXPECT_EQ(size.width, 1920u);
    EXPECT_EQ(size.height, 1632u);
}

TEST(EditorLayout, SizeButtonStepsThroughFourSizes)
{
    // The steps are 720, 960, 1200 and 1440, then back to 720. A step is taken only if it is at
    // least 10 pixels wider than the window: 710 goes to 720, but 711 skips it and goes to 960. A
    // window a few pixels short of a step thus still makes a visible jump.
    const struct { unsigned width, newWidth, newHeight; } cases[] = {
        { 576, 720, 612 },   { 700, 720, 612 },   { 710, 720, 612 },  { 711, 960, 816 },
        { 720, 960, 816 },   { 950, 960, 816 },   { 951, 1200, 1020 }, { 960, 1200, 1020 },
        { 1000, 1200, 1020 }, { 1190, 1200, 1020 }, { 1191, 1440, 1224 }, { 1200, 1440, 1224 },
        { 1430, 1440, 1224 }, { 1431, 720, 612 },   { 1440, 720, 612 },  { 3000, 720, 612 },
    };
    for (const auto& c : cases) {
        const WindowSize next = nextSizeStep(c.width);
        EXPECT_EQ(next.width, c.newWidth) << "from width " << c.width;
        EXPECT_EQ(next.height, c.newHeight) << "from width " << c.width;
    }
}

TEST(EditorLayout, SizeLabelIsTheWidthInPercentOfTheBase)
{
    // The percentage is rounded to the nearest: 1000 / 960 is 104.2 and gives 104, 965 / 960 is
    // 100.5 and gives 101.
    const struct { unsigned width; int percent; } cases[] = {
        { 720, 75 }, { 960, 100 }, { 1200, 125 }, { 1440, 150 }, { 1000, 104 }, { 576, 60 }, { 965, 101 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizePercent(c.width), c.percent) << c.width;
}

// ---------------------------------------------------------------------------
// Knob table

TEST(EditorKnobs, TableHoldsMacroHeaderAndBandKnobs)
{
    const KnobSpec macro = knobLayout(0);
    EXPECT_EQ(macro.paramIndex, kParamKelvane);
    EXPECT_EQ(macro.kind, kKnobMacro);
    EXPECT_FLOAT_EQ(macro.cx, 480);
    EXPECT_FLOAT_EQ(macro.cy, 156);
    EXPECT_FLOAT_EQ(macro.radius, 52);
    EXPECT_STREQ(macro.label, "KELVANE");

    EXPECT_EQ(knobLayout(1).paramIndex, kParamOutput);
    EXPECT_EQ(knobLayout(1).kind, kKnobHeader);
    EXPECT_FLOAT_EQ(knobLayout(1).cx, 735);
    EXPECT_EQ(knobLayout(2).paramIndex, kParamMix);
    EXPECT_FLOAT_EQ(knobLayout(2).cx, 864);
    EXPECT_FLOAT_EQ(knobLayout(2).cy, 146);
    EXPECT_FLOAT_EQ(knobLayout(2).radius, 30);

    // Five parameters for each band, in slot order; the same slot in the next band is 9 higher.
    // The fifth entry skips an index, so the numbers can't be computed by counting up.
    const int params[15] = { 7, 8, 9, 10, 12, 16, 17, 18, 19, 21, 25, 26, 27, 28, 30 };
    const float xs[5] = { 110, 226, 82, 170, 256 };
    const float ys[5] = { 606, 606, 714, 714, 714 };
    const float radii[5] = { 30, 30, 21, 21, 21 };
    const char* labels[5] = { "ATTACK", "SUSTAIN", "SPEED", "LENGTH", "LEVEL" };
    for (int k = 3; k < kKnobCount; ++k) {
        const KnobSpec kn = knobLayout(k);
        // Knobs 0 to 2 are the macro, OUTPUT and MIX; after them come five for each band. Knob 13
        // is band 2, slot 0: parameter 25 at x = 110 + 624 = 734.
        const int band = (k - 3) / 5, slot = (k - 3) % 5;
        EXPECT_EQ(kn.paramIndex, params[k - 3]) << k;
        EXPECT_FLOAT_EQ(kn.cx, xs[slot] + 312.0f * static_cast<float>(band)) << k;
        EXPECT_FLOAT_EQ(kn.cy, ys[slot]) << k;
        EXPECT_FLOAT_EQ(kn.radius, radii[slot]) << k;
        EXPECT_STREQ(kn.label, labels[slot]) << k;
        EXPECT_EQ(kn.kind, kKnobBand) << k;
    }
}

// ---------------------------------------------------------------------------
// Hit test

TEST(EditorHitTest, KnobsAreHitWithinRadiusPlusPad)
{
    KnobTable t;
    const HitLayout l = defaultLayout(t.knobs);
    // Macro: radius 52 + pad 24.
    HitResult r = hitTestLayout(l, 480 + 75, 156);
    // The point is 75 units from the centre, inside the reach of 52 + 24 = 76. The macro belongs
    // to no band, so band stays -1.
    EXPECT_EQ(r.id, kHitKnob);
    EXPECT_EQ(r.knob, 0);
    EXPECT_EQ(r.band, -1);
    EXPECT_EQ(hitTestLayout(l, 480 - 76, 156).knob, 0); // exactly on the edge counts
    EXPECT_EQ(hitTestLayout(l, 480 + 77, 156).id, kHitNone);
    // Low SPEED: radius 21 + pad 10.
    r = hitTestLayout(l, 82, 714 + 31);
    // Here the reach is 21 + 10 = 31, and the point lies exactly on it.
    EXPECT_EQ(r.id, kHitKnob);
    EXPECT_EQ(r.knob, 5);
    EXPECT_EQ(hitTestLayout(l, 82, 714 + 31.2f).id, kHitNone);
    // OUTPUT: radius 30 + pad 10, also diagonally.
    EXPECT_EQ(hitTestLayout(l, 735 + 28, 146 + 28).knob, 1);
    // The hit area is a circle: 28 by 28 is 39.6 from the centre and inside the reach of 40, 29 by
    // 29 is 41.0 and outside. A square area would accept both.
    EXPECT_EQ(hitTestLayout(l, 735 + 29, 146 + 29).id, kHitNone);
    // High LEVEL, the last knob.
    EXPECT_EQ(hitTestLayout(l, 256 + 624, 714).knob, 17);
}

TEST(EditorHitTest, CrossoverHandlesOnAnalyzerAxis)
{
    KnobTable t;
    HitLayout l = defaultLayout(t.knobs);
    const float xl = analyzerAxisX(150.0f), xh = analyzerAxisX(4000.0f);
    // The axis is logarithmic, from 20 Hz at x = 58 to 20 kHz at x = 924. The factor is 866 /
    // ln(1000) = 125.366, and 7.5 is 150 / 20, which puts the low handle near x = 310.6.
    EXPECT_NEAR(xl, 58 + 125.36634 * std::log(7.5), 1e-3);
    EXPECT_EQ(hitTestLayout(l, xl, 330).id, kHitXoverLow);
    // A handle can be grabbed up to 10 units to either side, so 9.9 hits and 10.1 misses.
    EXPECT_EQ(hitTestLayout(l, xl + 9.9f, 330).id, kHitXoverLow);
    EXPECT_EQ(hitTestLayout(l, xl - 9.9f, 330).id, kHitXoverLow);
    EXPECT_EQ(hitTestLayout(l, xl + 10.1f, 330).id, kHitNone);
    EXPECT_EQ(hitTestLayout(l, xh - 9.9f, 330).id, kHitXoverHigh);
    EXPECT_EQ(hitTestLayout(l, xh + 10.1f, 330).id, kHitNone);
    // Vertical band 274..394, both ends included.
    EXPECT_EQ(hitTestLayout(l, xl, 274).id, kHitXoverLow);
    EXPECT_EQ(hitTestLayout(l, xl, 394).id, kHitXoverLow);
    EXPECT_EQ(hitTestLayout(l, xl, 394.01f).id, kHitNone);
    EXPECT_EQ(hitTestLayout(l, xl, 273.99f).id, kHitNone);
    // Equally near handles: the low/mid one wins.
    l.xlow = l.xhigh = 900.0f;
    EXPECT_EQ(hitTestLayout(l, analyzerAxisX(900.0f) + 3, 300).id, kHitXoverLow);
    // The nearer handle decides, even when the farther one is in reach.
    l.xlow = 800.0f;
    l.xhigh = 1000.0f;
    const float a = analyzerAxisX(800.0f), b = analyzerAxisX(1000.0f);
    ASSERT_LT(b - a, 40.0f);
    EXPECT_EQ(hitTestLayout(l, b - 4, 300).id, kHitXoverHigh);
    EXPECT_EQ(hitTestLayout(l, a + 4, 300).id, kHitXoverLow);
}

TEST(EditorHitTest, AxisMappingsAreInverse)
{
    // The error is taken relative to the frequency, since a fixed tolerance in Hz would be too
    // loose at 20 Hz or too strict at 20 kHz.
    for (float f : { 20.0f, 30.0f, 150.0f, 800.0f, 1000.0f, 4000.0f, 12000.0f, 20000.0f })
        EXPECT_NEAR(analyzerAxisFrequency(analyzerAxisX(f)) / f, 1.0f, 1e-4f) << f;
    EXPECT_NEAR(analyzerAxisX(20.0f), 58.0f, 1e-4f);
    EXPECT_NEAR(analyzerAxisX(20000.0f), 924.0f, 1e-2f);
}

TEST(EditorHitTest, RectanglesBeforeFirstFrameHitNothing)
{
    KnobTable t;
    const HitLayout l = defaultLayout(t.knobs);
    // The corner is tested because an empty rectangle at the origin would claim this point if its
    // far edges counted.
    EXPECT_EQ(hitTestLayout(l, 0, 0).id, kHitNone);
    EXPECT_EQ(hitTestLayout(l, 918, 31).id, kHitNone); // where POWER is drawn
    EXPECT_EQ(hitTestLayout(l, 60, 478).id, kHitNone); // where SNAP is drawn
}

TEST(EditorHitTest, DrawnRectanglesNameTheirElements)
{
    KnobTable t;
    HitLayout l = defaultLayout(t.knobs);
    fillDrawnRects(l);
    // Header elements belong to no band and report -1; the shape and band buttons report their
    // band, 0 to 2. The last point, x = 610, lies in the gap between the save button, which ends
    // at 604, and the next one, which starts at 612.
    const struct { float x, y; HitId id; int band; } cases[] = {
        { 333, 31, kHitPresetPrev, -1 }, { 539, 31, kHitPresetNext, -1 }, { 436, 31, kHitPresetName, -1 },
        { 582, 31, kHitSave, -1 },       { 641, 31, kHitClean, -1 },      { 699, 31, kHitClip, -1 },
        { 788, 31, kHitAutoGain, -1 },   { 869, 31, kHitSize, -1 },       { 918, 31, kHitPower, -1 },
        { 60, 478, kHitShapeSnap, 0 },   { 168, 478, kHitShapePunch, 0 }, { 250, 478, kHitShapeSmooth, 0 },
        { 380, 478, kHitShapeSnap, 1 },  { 898, 478, kHitShapeSmooth, 2 }, { 226, 448, kHitSolo, 0 },
        { 254, 448, kHitMute, 0 },       { 282, 448, kHitBandBypass, 0 }, { 594, 448, kHitBandBypass, 1 },
        { 850, 448, kHitSolo, 2 },       { 610, 31, kHitNone, -1 },
    };
    for (const auto& c : cases) {
        const HitResult r = hitTestLayout(l, c.x, c.y);
        EXPECT_EQ(r.id, c.id) << c.x << "," << c.y;
        EXPECT_EQ(r.band, c.band) << c.x << "," << c.y;
        // A rectangle hit must not carry a knob index, so that a caller can't take it for a knob.
        EXPECT_EQ(r.knob, -1) << c.x << "," << c.y;
    }
}

TEST(EditorHitTest, RectanglesAreHalfOpenAndFirstMatchWins)
{
    KnobTable t;
    HitLayout l = defaultLayout(t.knobs);
    l.powerRect = { 900, 18, 36, 26 };
    // The left and top edges belong to the rectangle. The right edge, 900 + 36 = 936, and the
    // bottom edge, 18 + 26 = 44, do not.
    EXPECT_EQ(hitTestLayout(l, 900, 18).id, kHitPower);
    EXPECT_EQ(hitTestLayout(l, 935.99f, 43.99f).id, kHitPower);
    EXPECT_EQ(hitTestLayout(l, 936, 30).id, kHitNone);
    EXPECT_EQ(hitTestLayout(l, 910, 44).id, kHitNone);

    // Overlaps: the header order (prev before size), knobs before rectangles.
    l.sizeRect = { 0, 0, 960, 816 };
    // The size rectangle now covers the whole layout, so it would win everywhere if it were tested
    // early. It may answer only where nothing else does, as at 500, 500.
    l.prevRect = { 0, 0, 100, 100 };
    EXPECT_EQ(hitTestLayout(l, 50, 50).id, kHitPresetPrev);
    EXPECT_EQ(hitTestLayout(l, 918, 31).id, kHitPower);
    EXPECT_EQ(hitTestLayout(l, 480, 156).id, kHitKnob);
    EXPECT_EQ(hitTestLayout(l, 500, 500).id, kHitSize);
}

// ---------------------------------------------------------------------------
// Presses, drags and the wheel

TEST(EditorInput, RepeatPressWithinDoubleClickTime)
{
    // The new press comes first, then the last one: element, knob, time in milliseconds. A gap of
    // 349 is a repeat, 350 is not. The gap is an unsigned 32-bit difference, so across the wrap
    // 0x10 - 0xFFFFFF00 is 0x110, or 272, and still counts.
    EXPECT_TRUE(isRepeatPress(kHitKnob, 3, 1300, kHitKnob, 3, 1000));
    EXPECT_TRUE(isRepeatPress(kHitKnob, 3, 1349, kHitKnob, 3, 1000));
    EXPECT_FALSE(isRepeatPress(kHitKnob, 3, 1350, kHitKnob, 3, 1000));
    // Two quick presses on different knobs, or on different kinds of element, are not a repeat.
    EXPECT_FALSE(isRepeatPress(kHitKnob, 4, 1100, kHitKnob, 3, 1000));
    EXPECT_FALSE(isRepeatPress(kHitAutoGain, -1, 1100, kHitKnob, 3, 1000));
    // The event clock wraps around.
    EXPECT_TRUE(isRepeatPress(kHitAutoGain, -1, 0x10u, kHitAutoGain, -1, 0xFFFFFF00u));
    // An earlier time is a huge difference, not a repeat.
    EXPECT_FALSE(isRepeatPress(kHitAutoGain, -1, 900, kHitAutoGain, -1, 1000));
    // No press recorded yet.
    EXPECT_FALSE(isRepeatPress(kHitNone, -1, 100, -1, -1, 0));
}

TEST(EditorInput, KnobDragRanges)
{
    // The range is the pointer travel, in logical units, that takes a knob from one end to the
    // other. In fine mode it is 1000 for both kinds tested.
    EXPECT_FLOAT_EQ(knobDragRange(kKnobMacro, false), 300.0f);
    EXPECT_FLOAT_EQ(knobDragRange(kKnobBand, false), 220.0f);
    EXPECT_FLOAT_EQ(knobDragRange(kKnobHeader, false), 220.0f);
    EXPECT_FLOAT_EQ(knobDragRange(kKnobMacro, true), 1000.0f);
    EXPECT_FLOAT_EQ(knobDragRange(kKnobBand, true), 1000.0f);
}

TEST(EditorInput, KnobDragMapsTravelFromThePress)
{
    const float start = toNormalized(kParamKelvane, -100.0f);
    // The arguments are the position at the press, the y of the press, the current y and the
    // range. Upwards raises the value: from 400 to 100 is 300 units, the full range, so -100
    // becomes +100. Further travel stays at the end.
    EXPECT_FLOAT_EQ(knobDragValue(kParamKelvane, start, 400, 100, 300), 100.0f);
    EXPECT_FLOAT_EQ(knobDragValue(kParamKelvane, start, 400, -200, 300), 100.0f);
    EXPECT_FLOAT_EQ(knobDragValue(kParamKelvane, start, 400, 700, 300), -100.0f);
    // 300 of 1000 units is 0.3 of the way from -100 to +100, which is -40.
    EXPECT_NEAR(knobDragValue(kParamKelvane, start, 400, 100, 1000), -40.0f, 1e-3f);
    // Band attack over 220 units; downwards lowers it.
    const float attack = toNormalized(kParamLoAttack, 30.0f);
    EXPECT_FLOAT_EQ(knobDragValue(kParamLoAttack, attack, 600, 600, 220), 30.0f);
    // 55 units down is a quarter of 220, or 50 of the 200 between -100 and +100: 30 - 50 = -20.
    EXPECT_NEAR(knobDragValue(kParamLoAttack, attack, 600, 655, 220), -20.0f, 1e-3f);
    // Logarithmic: half the travel is the geometric mean.
    EXPECT_NEAR(knobDragValue(kParamLoSpeed, 0.0f, 600, 490, 220), std::sqrt(50.0f), 1e-3f);
}

TEST(EditorInput, CrossoverDragFollowsAxisAndClamps)
{
    // The low handle stays within 30 to 800 Hz and the high one within 1000 to 12000 Hz. The
    // ranges don't meet, so the two can't cross. The argument is a position on the axis, not a
    // distance travelled.
    EXPECT_FLOAT_EQ(crossoverDragValue(kDragXoverLow, 2000), 800.0f);
    EXPECT_FLOAT_EQ(crossoverDragValue(kDragXoverLow, -500), 30.0f);
    EXPECT_FLOAT_EQ(crossoverDragValue(kDragXoverHigh, 2000), 12000.0f);
    EXPECT_FLOAT_EQ(crossoverDragValue(kDragXoverHigh, 0), 1000.0f);
    EXPECT_NEAR(crossoverDragValue(kDragXoverLow, analyzerAxisX(200.0f)), 200.0f, 0.01f);
    EXPECT_NEAR(crossoverDragValue(kDragXoverHigh, analyzerAxisX(5000.0f)), 5000.0f, 0.5f);
    // x 58 + 866/3 is a tenfold step from 20 Hz per third of the axis.
    EXPECT_NEAR(crossoverDragValue(kDragXoverLow, 58.0f + 866.0f / 3.0f), 200.0f, 0.01f);
}

TEST(EditorInput, WheelStepsKnobsAndHandles)
{
    // One notch moves the knob by 2.5 % of its travel, a fine one by 0.4 %. Parts of a notch count
    // in proportion: 2.5 notches add 6.25.
    EXPECT_NEAR(knobWheelValue(kParamMix, 50, 1, kWheelStep), 52.5f, 1e-4f);
    EXPECT_NEAR(knobWheelValue(kParamMix, 50, -1, kWheelStep), 47.5f, 1e-4f);
    EXPECT_FLOAT_EQ(knobWheelValue(kParamMix, 100, 1, kWheelStep), 100.0f);
    EXPECT_NEAR(knobWheelValue(kParamMix, 50, 1, kFineWheelStep), 50.4f, 1e-4f);
    EXPECT_NEAR(knobWheelValue(kParamMix, 50, 2.5f, kWheelStep), 56.25f, 1e-4f);
    // Shapes move in whole steps only once the position has moved far enough.
    EXPECT_FLOAT_EQ(knobWheelValue(kParamLoShape, 1, 1, kWheelStep), 1.0f);

    // A notch multiplies the frequency instead of adding to it, because the step is 2.5 % of a
    // logarithmic range. From 150 Hz the factor (800 / 30)^0.025 is about 1.0855, giving about 163
    // Hz.
    const float up = crossoverWheelValue(kParamXlow, 150, 1, kWheelStep);
    EXPECT_NEAR(up / 150.0f, std::pow(800.0f / 30.0f, 0.025f), 1e-5f);
    const float down = crossoverWheelValue(kParamXhigh, 4000, -1, kWheelStep);
    EXPECT_NEAR(4000.0f / down, std::pow(12.0f, 0.025f), 1e-5f);
    EXPECT_FLOAT_EQ(crossoverWheelValue(kParamXlow, 800, 1, kWheelStep), 800.0f);
    EXPECT_FLOAT_EQ(crossoverWheelValue(kParamXhigh, 1000, -1, kWheelStep), 1000.0f);
}

// A project can hold values outside a parameter's range or NaN (the state
// chunk is loaded unclamped); editing from there must send a value inside
// the range, never NaN.
TEST(EditorInput, EditsFromUnreadableValuesStayInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // SPEED runs from 1 to 50 on a logarithmic scale, where zero and negative values have no
    // position of their own.
    for (float bad : { nan, -1.0f, 0.0f }) {
        SCOPED_TRACE(bad);
        const float wheel = knobWheelValue(kParamLoSpeed, bad, 1, kWheelStep);
        // Both comparisons are false for NaN, so the pair also catches a NaN result.
        EXPECT_GE(wheel, 1.0f);
        EXPECT_LE(wheel, 50.0f);
        const float drag = knobDragValue(kParamLoSpeed, toNormalized(kParamLoSpeed, bad), 600, 590, 220);
        EXPECT_GE(drag, 1.0f);
        EXPECT_LE(drag, 50.0f);
    }
    // A NaN position falls to the lower end of the range: 0 for MIX, 30 Hz for the low crossover.
    EXPECT_EQ(fromNormalized(kParamMix, nan), 0.0f);
    EXPECT_EQ(fromNormalized(kParamXlow, nan), 30.0f);
}

// ---------------------------------------------------------------------------
// Knob geometry and value texts

TEST(EditorKnobs, BipolarParametersStartTheirArcsAtZero)
{
    // OUTPUT, then attack, sustain and level of each band. The loop below covers every input
    // parameter, so a new one with a zero in the middle has to be added here.
    const uint32_t bipolar[] = { 1, 7, 8, 12, 16, 17, 21, 25, 26, 30 };
    for (uint32_t p = 0; p < kInputParamCount; ++p) {
        bool expected = false;
        for (uint32_t b : bipolar)
            expected = expected || b == p;
        EXPECT_EQ(isBipolarParam(p), expected) << p;
    }
    EXPECT_NEAR(knobZeroAngle(kParamLoAttack), kKnobSweepTop, 1e-6f);
    // OUTPUT has its zero off centre: 24 of its 36 dB lie below it, so the arc starts two thirds
    // along the sweep.
    EXPECT_NEAR(knobZeroAngle(kParamOutput), knobAngle(24.0f / 36.0f), 1e-6f);
    EXPECT_FLOAT_EQ(knobZeroAngle(kParamMix), kKnobSweepStart);
    // The macro runs from -100 to +100, yet its arc starts at the beginning of the sweep like that
    // of MIX.
    EXPECT_FLOAT_EQ(knobZeroAngle(kParamKelvane), kKnobSweepStart);
    EXPECT_NEAR(knobAngle(1.0f), kKnobSweepEnd, 1e-6f);
}

TEST(EditorKnobs, ValueTextsByUnit)
{
    // Unit and decimals follow the value before rounding: 9.99 is below 10 and keeps its decimal
    // as "10.0 ms", while 10 prints as "10 ms". The sign works alike: 0.3 prints without one, but
    // 0.5 gets a plus although it prints as "+0 %".
    const struct { uint32_t p; float v; const char* text; } cases[] = {
        { kParamOutput, 0.0f, "+0.0 dB" },
        { kParamOutput, -24.0f, "-24.0 dB" },
        { kParamLoLevel, 3.5f, "+3.5 dB" },
        { kParamMix, 100.0f, "100 %" },
        { kParamMix, 0.0f, "0 %" },
        { kParamLoAttack, 0.3f, "0 %" },
        { kParamLoAttack, -0.3f, "0 %" },
        { kParamLoAttack, 30.0f, "+30 %" },
        { kParamHiSustain, -30.0f, "-30 %" },
        { kParamMidSustain, 0.5f, "+0 %" },
        { kParamLoLength, 1000.0f, "1.00 s" },
        { kParamLoLength, 2000.0f, "2.00 s" },
        { kParamLoLength, 1005.0f, "1.01 s" },
        { kParamLoLength, 999.0f, "999 ms" },
        { kParamLoSpeed, 9.99f, "10.0 ms" },
        { kParamLoSpeed, 10.0f, "10 ms" },
        { kParamLoSpeed, 1.0f, "1.0 ms" },
        { kParamXlow, 150.0f, "150 Hz" },
        { kParamXhigh, 4000.0f, "4.0 kHz" },
        { kParamXhigh, 9999.0f, "10.0 kHz" },
        { kParamXhigh, 12000.0f, "12 kHz" },
        { kParamLoShape, 1.0f, "1.00" },
    };
    for (const auto& c : cases) {
        char buf[kKnobValueTextSize];
        formatKnobValue(buf, sizeof buf, c.p, c.v);
        EXPECT_EQ(std::string(buf), c.text) << "param " << c.p << " value " << c.v;
    }
}

TEST(EditorKnobs, MacroValueText)
{
    // Values that round to 0 print without a sign, so -0.49 never shows as "-0". Others are
    // rounded to whole numbers and carry their sign: 49.6 gives "+50".
    const struct { float v; const char* text; } cases[] = {
        { 0.0f, "0" }, { 0.4f, "0" }, { -0.49f, "0" }, { 1.0f, "+1" }, { -12.0f, "-12" },
        { 100.0f, "+100" }, { -100.0f, "-100" }, { 49.6f, "+50" },
    };
    for (const auto& c : cases) {
        char buf[kMacroValueTextSize];
        formatMacroValue(buf, sizeof buf, c.v);
        EXPECT_EQ(std::string(buf), c.text) << c.v;
    }
}

TEST(EditorKnobs, MacroEffectivePositionOfBandAmounts)
{
    // Macro 0: the amount itself.
    EXPECT_FLOAT_EQ(macroEffectivePosition(kParamLoAttack, 30, 0), toNormalized(kParamLoAttack, 30));
    // +100 doubles, clamped at 100.
    EXPECT_FLOAT_EQ(macroEffectivePosition(kParamLoAttack, 60, 100), 1.0f);
    // The macro scales the amount by 1 + macro / 100, so at +100 the factor is 2 and -30 becomes
    // -60. The sign of the amount is kept.
    EXPECT_FLOAT_EQ(macroEffectivePosition(kParamLoSustain, -30, 100), toNormalized(kParamLoSustain, -60));
    // -100 takes the amount to 0, the bipolar knob's zero position.
    EXPECT_FLOAT_EQ(macroEffectivePosition(kParamLoAttack, 80, -100), 0.5f);
    // The factor stops at 0. Unclamped, -150 would give -0.5 and turn -80 into +40.
    EXPECT_FLOAT_EQ(macroEffectivePosition(kParamHiSustain, -80, -150), 0.5f);
    EXPECT_NEAR(macroEffectivePosition(kParamMidAttack, 40, -50), toNormalized(kParamMidAttack, 20), 1e-6f);
    // The upper limit is 2, so a macro value beyond +100 has no further effect.
    EXPECT_FLOAT_EQ(macroScale(250.0f), 2.0f);
}
