// The editor's frame as a host shows it: opening through clap.gui, the size
// rules the host is given, and what the editor draws at 75 %, 100 % and 150 %.
#include "EditorWindow.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvane_test;

namespace {

constexpr Rgb kBgTop{18, 19, 20};
constexpr Rgb kBgBottom{13, 14, 15};

class EditorFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.open(KELVANE_TEST_CLAP_MODULE)) << w.error();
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
    EXPECT_NEAR(static_cast<double>(hints.aspect_ratio_width) / hints.aspect_ratio_height, 960.0 / 816.0, 0.002);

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
        // 960 : 816, within a pixel of rounding plus the 0.15 % by which the
        // framework's ratio (taken from the whole-pixel minimum size, 576 x
        // 489) differs from it.
        EXPECT_NEAR(static_cast<double>(ah) * 960.0 / 816.0, static_cast<double>(aw), 1.0 + 0.0015 * aw);
        EXPECT_LE(aw, std::max(c.w, 576u));
        EXPECT_LE(ah, std::max(c.h, 490u));
    }
}

// A captured frame at one window size: the background gradient from the
// top colour to the bottom colour, checked at the left edge, which nothing
// else covers.
void expectBackground(const Image& img, double s)
{
    const int x = 3;
    const int top = 3;
    const int bottom = img.height - 3;
    EXPECT_LE(colourDistance(img.at(x, top), kBgTop), 1) << toString(img.at(x, top));
    EXPECT_LE(colourDistance(img.at(x, bottom), kBgBottom), 1) << toString(img.at(x, bottom));
    // Halfway down it lies between the two.
    const Rgb mid = img.at(x, static_cast<int>(408 * s));
    EXPECT_LE(colourDistance(mid, Rgb{15, 16, 17}), 1) << toString(mid);
}

TEST_F(EditorFrame, DrawsTheBackgroundAtEachSize)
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
        expectBackground(img, st.w / 960.0);
    }
}

} // namespace
