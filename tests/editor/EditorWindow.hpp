// The editor as a host shows it on Linux: a parent X window, the plug-in's
// editor embedded in it through clap.gui, and the host loop that keeps the
// editor's timer, the audio blocks and the X connection going.
#pragma once

#include "GuiHost.hpp"
#include "Image.hpp"
#include "X11Session.hpp"

#include <cmath>
#include <string>

namespace kelvane_test {

// Where the editor's 960 x 816 layout shows in a window: scaled by the
// smaller of width / 960 and height / 816, and centred (to whole pixels, an
// odd one left over going right or below) in a window of another shape.
struct EditorLayout {
    double scale; // window pixels per logical unit
    double x, y;  // window position of the layout's top left corner
    static EditorLayout of(unsigned width, unsigned height);
    int px(double lx) const { return static_cast<int>(std::lround(x + lx * scale)); }
    int py(double ly) const { return static_cast<int>(std::lround(y + ly * scale)); }
};

// Whether a capture shows the bottom row of every band panel: the GAIN bar's
// recess left and right of the part a gain change fills.
bool gainBarsShow(const Image& img, const EditorLayout& l);

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Loads the module, embeds and shows the editor, and waits until it has
    // drawn its first frame. False with a reason in error().
    // A scale above 0 is given to the editor through set_scale, as a host
    // on a high-density screen does, before the window is created.
    bool open(const std::string& modulePath, double hostScale = 0.0);
    const std::string& error() const { return error_; }

    GuiHost host;
    X11Session x;
    Window editor = 0;

    // A saved state chunk that open() hands the new instance before it
    // creates the editor, as a host reopening a project does.
    std::vector<uint8_t> restoreState;

    // Hides and destroys the editor as a host closing its window does.
    void close();
    // After close(): creates, embeds and shows a new editor for the same
    // instance in the same parent window, as a host reopening it does, and
    // waits for its first frame.
    bool reopen(double hostScale = 0.0);

    // The editor window's current size in pixels.
    unsigned width() const;
    unsigned height() const;
    EditorLayout layout() const { return EditorLayout::of(width(), height()); }
    double scale() const { return layout().scale; }

    // Host-driven resize: resize the parent, set_size, then wait until the
    // editor window follows.
    bool resizeFromHost(unsigned w, unsigned h);

    // Pointer input at logical positions, mapped through the current scale.
    void moveToLogical(double lx, double ly);
    void pressAt(double lx, double ly);
    void release();
    // Presses at a logical point, moves the pointer up by `travel` logical
    // units (down when negative) in small steps, as a hand would, and
    // releases; with Shift held throughout when asked.
    void dragVertical(double lx, double ly, double travel, bool shift = false);

    // Lets the editor handle what the server delivered: a few timer periods.
    void settle(int ms = 80) { host.pumpFor(ms); }

    // Editor parameter events only (the meter outputs that every block
    // reports are left out); clears the record.
    std::vector<EditEvent> takeEditorEvents() { return host.takeEditorEvents(); }
    // Waits until the editor has sent an event that ends a gesture and the
    // record has been quiet for a moment.
    bool waitForGestureEnd(int timeoutMs = 3000);

    // Captures the editor window once it has drawn a frame at its current size.
    Image capture();
    // Captures until pred(image) holds (a redraw may still be on its way).
    bool captureUntil(const std::function<bool(const Image&)>& pred, Image& last, int timeoutMs = 3000);

private:
    std::string error_;
    bool shown_ = false;
    bool created_ = false;
};

// Folder for the PNG captures, created on first use.
std::string captureDir();
bool saveCapture(const Image& img, const std::string& name);

} // namespace kelvane_test
