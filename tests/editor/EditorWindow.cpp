/*
 * Drives a plug-in editor through its whole life inside an X11 parent window and feeds it pointer
 * input. open() loads the plug-in and ties the host's hooks to the X connection, then reopen()
 * runs the clap.gui calls in order and waits for a viewable, painted child window. The waits go
 * through the host's loop, which keeps timers and audio turning between checks. The input methods
 * map 960 x 816 layout positions through the window's current size, so they need an open editor.
 */
#include "EditorWindow.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>

namespace kelvane_test {

namespace {

bool looksDrawn(const Image& img)
{
    // The window starts black; the editor's background is never black.
    if (img.empty())
        return false;
    // One channel above 5 is enough: (0, 0, 6) counts as drawn, (5, 5, 5) still as black.
    const Rgb c = img.at(3, 3);
    return c.r > 5 || c.g > 5 || c.b > 5;
}

} // namespace

EditorWindow::~EditorWindow()
{
    // Leave the server's button and modifier state clean for the next test,
    // also after a failed check in the middle of a drag.
    if (x.ok()) {
        x.button(1, false);
        x.key(XK_Shift_L, false);
        x.key(XK_Control_L, false);
    }
    close();
}

void EditorWindow::close()
{
    // The flags are cleared below, so a second call, such as the destructor's after an explicit
    // close(), does nothing. The plug-in and the parent window stay, which is what lets reopen()
    // follow.
    if (host.gui() != nullptr && created_) {
        // shown_ is still false when reopen() failed between create and show; the editor is then
        // destroyed without a hide.
        if (shown_)
            host.gui()->hide(host.plugin());
        host.gui()->destroy(host.plugin());
    }
    shown_ = false;
    created_ = false;
    editor = 0;
}

bool EditorWindow::open(const std::string& modulePath, double hostScale)
{
    if (!x.ok()) {
        error_ = x.error();
        return false;
    }
    if (!host.load(modulePath, restoreState)) {
        error_ = host.error();
        return false;
    }
    host.idleHook = [this] { x.drainEvents(); };
    host.onRequestResize = [this](uint32_t w, uint32_t h) {
        x.resizeParent(w, h);
        return true;
    };
    return reopen(hostScale);
}

bool EditorWindow::reopen(double hostScale)
{
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui();
    if (!gui->is_api_supported(p, CLAP_WINDOW_API_X11, false)) {
        error_ = "the editor does not support embedding in X11";
        return false;
    }
    if (!gui->create(p, CLAP_WINDOW_API_X11, false)) {
        error_ = "clap.gui create failed";
        return false;
    }
    // Set right after create, so that close() destroys the editor whichever later step fails.
    created_ = true;
    // Comes before get_size, so the size used for a new parent can already take the scale into
    // account. The default of 0 skips the call.
    if (hostScale > 0.0 && !gui->set_scale(p, hostScale)) {
        error_ = "clap.gui set_scale failed";
        return false;
    }
    uint32_t w = 0, h = 0;
    if (!gui->get_size(p, &w, &h) || w == 0 || h == 0) {
        error_ = "clap.gui get_size failed";
        return false;
    }
    // A host keeps its window for the plug-in when it reopens the editor.
    const Window parent = x.parent() != 0 ? x.parent() : x.createParent(w, h);
    clap_window_t win{};
    win.api = CLAP_WINDOW_API_X11;
    win.x11 = parent;
    if (!gui->set_parent(p, &win)) {
        error_ = "clap.gui set_parent failed";
        return false;
    }
    if (!gui->show(p)) {
        error_ = "clap.gui show failed";
        return false;
    }
    shown_ = true;
    // The window may become viewable some time after show returns, so the children are polled
    // while the loop runs. The first viewable one becomes the target of later input and captures.
    const bool mapped = host.pumpUntil([this] {
        for (Window c : x.childrenOfParent())
            if (x.isViewable(c)) {
                editor = c;
                return true;
            }
        return false;
    }, 5000);
    if (!mapped) {
        error_ = "the editor window did not appear in the parent within 5 s";
        return false;
    }
    Image img;
    if (!captureUntil(looksDrawn, img, 5000)) {
        error_ = "the editor did not draw within 5 s";
        return false;
    }
    return true;
}

unsigned EditorWindow::width() const
{
    int px = 0, py = 0;
    unsigned w = 0, h = 0;
    x.geometry(editor, px, py, w, h);
    return w;
}

unsigned EditorWindow::height() const
{
    int px = 0, py = 0;
    unsigned w = 0, h = 0;
    x.geometry(editor, px, py, w, h);
    return h;
}

EditorLayout EditorLayout::of(unsigned w, unsigned h)
{
    // A 1200 x 816 window gives s = min(1.25, 1) = 1 and x = floor(120.01) = 120. At 963 x 816 the
    // 3 spare pixels give floor(1.51) = 1 on the left. The 0.01 keeps a rounding error just below
    // a whole number from costing a pixel.
    const double s = std::min(w / 960.0, h / 816.0);
    return {s, std::floor((w - 960.0 * s) / 2.0 + 0.01), std::floor((h - 816.0 * s) / 2.0 + 0.01)};
}

bool gainBarsShow(const Image& img, const EditorLayout& l)
{
    constexpr Rgb kRecess{11, 12, 13};
    for (int band = 0; band < 3; ++band)
        for (double lx : {60.0, 216.0}) {
            // At scale 1 without an offset the probes lie at x = 84, 240, 396, 552, 708 and 864,
            // all at y = 784.
            const double x = l.x + (24 + 312 * band + lx) * l.scale, y = l.y + 784 * l.scale;
            if (colourDistance(img.at(static_cast<int>(x), static_cast<int>(y)), kRecess) > 3)
                return false;
        }
    return true;
}

bool EditorWindow::resizeFromHost(unsigned w, unsigned h)
{
    const uint32_t aw = w, ah = h;
    x.resizeParent(aw, ah);
    if (!host.gui()->set_size(host.plugin(), aw, ah))
        return false;
    // The size is read back from the X server and must match exactly; an editor that settles on
    // another size makes this time out and return false.
    return host.pumpUntil([&] { return width() == aw && height() == ah; }, 3000);
}

void EditorWindow::moveToLogical(double lx, double ly)
{
    const EditorLayout l = layout();
    x.moveTo(editor, l.px(lx), l.py(ly));
}

void EditorWindow::pressAt(double lx, double ly)
{
    moveToLogical(lx, ly);
    // Gives the editor time to take in the pointer's new position before the button goes down.
    settle(40);
    x.button(1, true);
}

void EditorWindow::release()
{
    x.button(1, false);
}

void EditorWindow::dragVertical(double lx, double ly, double travel, bool shift)
{
    if (shift)
        x.key(XK_Shift_L, true);
    pressAt(lx, ly);
    settle(40);
    const EditorLayout l = layout();
    const int px = l.px(lx);
    const int py0 = l.py(ly);
    const int travelPx = static_cast<int>(std::lround(travel * l.scale));
    // With travel 100 at scale 0.5, travelPx is 50 and steps is 6, so the offsets are 8, 16, 25,
    // 33, 41 and 50: the last move lands on the full travel. The minimum of 1 avoids a division by
    // zero for short drags.
    const int steps = std::max(1, std::abs(travelPx) / 8);
    for (int i = 1; i <= steps; ++i) {
        x.moveTo(editor, px, py0 - travelPx * i / steps);
        settle(20);
    }
    release();
    if (shift)
        x.key(XK_Shift_L, false);
}

bool EditorWindow::waitForGestureEnd(int timeoutMs)
{
    // The whole record counts, so an End left over from an earlier gesture ends the wait at once
    // unless takeEditorEvents() cleared it before.
    auto hasEnd = [this] {
        for (const EditEvent& e : host.events)
            if (e.kind == EditEvent::End)
                return true;
        return false;
    };
    const bool ok = host.pumpUntil(hasEnd, timeoutMs);
    settle(60);
    return ok;
}

Image EditorWindow::capture()
{
    return x.capture(editor);
}

bool EditorWindow::captureUntil(const std::function<bool(const Image&)>& pred, Image& last, int timeoutMs)
{
    return host.pumpUntil([&] {
        // Stored before the check, so after a timeout the caller still has the last image that was
        // tried.
        last = x.capture(editor);
        return !last.empty() && pred(last);
    }, timeoutMs);
}

std::string captureDir()
{
    const std::string dir = KELVANE_TEST_CAPTURE_DIR;
    // The result is ignored because the call also fails when the folder exists. Only the last path
    // level is created.
    mkdir(dir.c_str(), 0755);
    return dir;
}

bool saveCapture(const Image& img, const std::string& name)
{
    return img.writePng(captureDir() + "/" + name + ".png");
}

} // namespace kelvane_test
