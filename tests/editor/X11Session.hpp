// The X side of the editor tests: the host's parent window, real input sent
// through the XTest extension (the server delivers it to whichever window is
// under the pointer, exactly like a user's mouse and keyboard), and captures
// of what is on screen.
#pragma once

#include "Image.hpp"

#include <string>
#include <vector>

// Xlib's own header defines macros (None, Bool, Status) that clash with
// other libraries, so it stays inside X11Session.cpp.
struct _XDisplay;

namespace kelvane_test {

using Window = unsigned long; // an X window id (XID)

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // False with a reason in error() when there is no display or no XTest.
    bool ok() const { return dpy_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }
    _XDisplay* display() const { return dpy_; }

    // An unmanaged top-level window at the root's origin, mapped and waited for.
    Window createParent(unsigned width, unsigned height);
    void resizeParent(unsigned width, unsigned height);
    // Unmaps or maps the parent again, as a host hiding its plug-in window
    // instead of closing the editor does; the editor window inside stays
    // mapped but is no longer viewable.
    void setParentMapped(bool mapped);
    Window parent() const { return parent_; }

    // Reads the events of our own connection (the parent's configure and map
    // notifications); cheap, called from the host's loop.
    void drainEvents();

    // Children of the parent, in stacking order; the embedded editor is one.
    std::vector<Window> childrenOfParent() const;
    bool isViewable(Window w) const;
    bool geometry(Window w, int& x, int& y, unsigned& width, unsigned& height) const;
    // The window's WM_CLASS (instance name and class name); empty when unset.
    bool classHint(Window w, std::string& name, std::string& className) const;

    // Input at window-relative pixel positions of `target`.
    void moveTo(Window target, int x, int y);
    void button(unsigned xButton, bool press);
    void click(unsigned xButton = 1);
    void wheel(bool up);
    void key(unsigned long keysym, bool press);
    // Presses and releases one key for every character of a UTF-8 text, with
    // Shift where the keyboard map has the character on its second level.
    // Characters the map lacks go on spare key codes first; call it once
    // with them before the window that takes them connects, since a client
    // reads the keyboard map when it starts.
    void prepareCharacters(const std::string& utf8);
    void typeText(const std::string& utf8);

    Image capture(Window w) const;

private:
    _XDisplay* dpy_ = nullptr;
    Window parent_ = 0;
    std::string error_;
};

} // namespace kelvane_test
