/*
 * Runs the X client side of the editor tests on a single display connection that the constructor
 * opens and the destructor closes. A test creates the parent window, lets the editor embed itself
 * there, finds it among the parent's children, then moves the pointer over it and sends buttons or
 * keys. Input goes through XTest as server-wide events, so the pointer has to be moved to the
 * target before a click or wheel step. Requests that change something end in XSync, so the server
 * has processed them when the method returns. Captures come back as plain RGB, whatever channel
 * layout the server uses.
 */
#include "X11Session.hpp"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace kelvane_test {

namespace {

// The code points of a UTF-8 text (well-formed input assumed: test data).
std::vector<unsigned long> codePoints(const std::string& utf8)
{
    // The lead byte gives the sequence length and its low bits start the code point; each
    // following byte adds six bits. For 0xC3 0xA9 the length is 2, 0xC3 & 0x1F is 3, and 3 << 6 |
    // 0x29 gives 0xE9.
    std::vector<unsigned long> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int len = b < 0x80 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4));
        unsigned long cp = len == 1 ? b : (b & (0x7Fu >> len));
        // The size check ends a sequence cut off by the end of the string instead of reading past
        // it.
        for (int k = 1; k < len && i + static_cast<size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3Fu);
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

// X keysyms: Latin-1 code points are their own keysym, the rest of Unicode
// is offset by 0x1000000.
KeySym keysymFor(unsigned long cp)
{
    // For example 0xE9 stays 0xE9, while U+20AC becomes 0x10020AC.
    return cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x1000000ul | cp);
}

// The shift that brings a channel mask down to bit 0: 0xFF0000 gives 16. A zero mask gives 0;
// without the test for it the loop would never end.
int countLowZeros(unsigned long mask)
{
    int n = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++n;
    }
    return n;
}

} // namespace

// Failures are stored in error_ rather than thrown, so a test asks ok() before anything else.
// Without XTest the connection stays open, and the destructor still closes it.
X11Session::X11Session()
{
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) {
        error_ = "cannot open the X display (DISPLAY not set or no server)";
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy_, &eventBase, &errorBase, &major, &minor))
        error_ = "the X server has no XTest extension";
}

X11Session::~X11Session()
{
    if (dpy_ == nullptr)
        return;
    // Destroying the parent also destroys the windows inside it. It has to come before the
    // connection is closed.
    if (parent_ != 0)
        XDestroyWindow(dpy_, parent_);
    XCloseDisplay(dpy_);
}

Window X11Session::createParent(unsigned width, unsigned height)
{
    const int screen = DefaultScreen(dpy_);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(dpy_, screen);
    // The first mask reports changes to the parent itself, the second changes to its children.
    // Both kinds queue up on this connection until drainEvents takes them off.
    attrs.event_mask = StructureNotifyMask | SubstructureNotifyMask;
    // No window manager runs in the tests: keep the window where we put it.
    attrs.override_redirect = True;
    parent_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
    XStoreName(dpy_, parent_, "editor test host");
    XMapWindow(dpy_, parent_);
    XSync(dpy_, False);
    // Wait for the map with a bound: a server that never maps it fails the caller's checks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!isViewable(parent_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    drainEvents();
    return parent_;
}

void X11Session::resizeParent(unsigned width, unsigned height)
{
    XResizeWindow(dpy_, parent_, width, height);
    XSync(dpy_, False);
}

void X11Session::setParentMapped(bool mapped)
{
    if (mapped)
        XMapWindow(dpy_, parent_);
    else
        XUnmapWindow(dpy_, parent_);
    XSync(dpy_, False);
}

void X11Session::drainEvents()
{
    // XNextEvent blocks on an empty queue, so XPending is asked before each read. The events are
    // dropped; callers poll the window state instead.
    while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
    }
}

std::vector<Window> X11Session::childrenOfParent() const
{
    std::vector<Window> out;
    Window root = 0, par = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // No parent or a failed query gives an empty list. The array belongs to Xlib, so the ids are
    // copied out before it is freed.
    if (parent_ != 0 && XQueryTree(dpy_, parent_, &root, &par, &children, &count)) {
        out.assign(children, children + count);
        if (children != nullptr)
            XFree(children);
    }
    return out;
}

bool X11Session::classHint(Window w, std::string& name, std::string& className) const
{
    XClassHint hint{};
    if (!XGetClassHint(dpy_, w, &hint))
        return false;
    // Xlib allocates both strings; they are copied first and then freed separately. When the
    // property is absent the method has already returned and the caller's strings are unchanged.
    name = hint.res_name != nullptr ? hint.res_name : "";
    className = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return true;
}

bool X11Session::isViewable(Window w) const
{
    XWindowAttributes a{};
    // A window counts as viewable only when it and all its ancestors are mapped, so a mapped
    // editor gives false while its parent is unmapped.
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

bool X11Session::geometry(Window w, int& x, int& y, unsigned& width, unsigned& height) const
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, w, &a))
        return false;
    // The position is relative to the window's own parent, not to the screen.
    x = a.x;
    y = a.y;
    width = static_cast<unsigned>(a.width);
    height = static_cast<unsigned>(a.height);
    return true;
}

void X11Session::moveTo(Window target, int x, int y)
{
    int rx = 0, ry = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window position is translated first. The
    // -1 keeps the screen the pointer is already on.
    XTranslateCoordinates(dpy_, target, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
    XSync(dpy_, False);
}

void X11Session::button(unsigned xButton, bool press)
{
    XTestFakeButtonEvent(dpy_, xButton, press ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void X11Session::click(unsigned xButton)
{
    button(xButton, true);
    button(xButton, false);
}

void X11Session::wheel(bool up)
{
    // X has no wheel event: one notch up is a click of button 4, one notch down a click of button
    // 5.
    click(up ? 4 : 5);
}

void X11Session::key(unsigned long keysym, bool press)
{
    // Sends the bare key. Modifiers are up to the caller, who has to release each key that was
    // pressed.
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    XTestFakeKeyEvent(dpy_, code, press ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void X11Session::prepareCharacters(const std::string& utf8)
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(dpy_, &minCode, &maxCode);
    for (unsigned long cp : codePoints(utf8)) {
        const KeySym ks = keysymFor(cp);
        if (XKeysymToKeycode(dpy_, ks) != 0)
            continue;
        // The highest key code without any keysym takes it, on both levels.
        for (int code = maxCode; code >= minCode; --code) {
            // A key code counts as free only if every one of its entries is NoSymbol.
            int perCode = 0;
            KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(code), 1, &perCode);
            bool unused = true;
            for (int i = 0; i < perCode; ++i)
                unused = unused && syms[i] == NoSymbol;
            XFree(syms);
            if (!unused)
                continue;
            // With the same keysym on both levels, typeText finds it on the first one and sends no
            // Shift.
            KeySym both[2] = { ks, ks };
            XChangeKeyboardMapping(dpy_, code, 2, both, 1);
            XSync(dpy_, False);
            break;
        }
    }
}

void X11Session::typeText(const std::string& utf8)
{
    for (unsigned long cp : codePoints(utf8)) {
        const KeySym ks = keysymFor(cp);
        const KeyCode code = XKeysymToKeycode(dpy_, ks);
        if (code == 0)
            continue;
        // For "A" the first level holds "a" and the second "A", so Shift is held; for "a" the
        // first level matches and Shift stays up.
        const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != ks && XkbKeycodeToKeysym(dpy_, code, 0, 1) == ks;
        if (shifted)
            key(XK_Shift_L, true);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XSync(dpy_, False);
        if (shifted)
            key(XK_Shift_L, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

Image X11Session::capture(Window w) const
{
    Image img;
    XWindowAttributes a{};
    // XGetImage on a window that is not viewable raises an X error, which by default ends the
    // process. Such a window gives an empty image instead.
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable)
        return img;
    XImage* xi = XGetImage(dpy_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                           AllPlanes, ZPixmap);
    if (xi == nullptr)
        return img;
    img.width = a.width;
    img.height = a.height;
    img.rgb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3);
    const int rs = countLowZeros(xi->red_mask), gs = countLowZeros(xi->green_mask),
              bs = countLowZeros(xi->blue_mask);
    // Shifted down, each mask is also the channel's largest value, which scale needs as its
    // divisor.
    const unsigned long rm = xi->red_mask >> rs, gm = xi->green_mask >> gs, bm = xi->blue_mask >> bs;
    // Stretches a channel to 0..255 with rounding. With five bits, m = 31 and v = 16 give (4080 +
    // 15) / 31 = 132. A zero mask gives 0 without dividing by zero.
    auto scale = [](unsigned long v, unsigned long m) {
        return static_cast<uint8_t>(m == 255 ? v : (v * 255 + m / 2) / (m == 0 ? 1 : m));
    };
    uint8_t* out = img.rgb.data();
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            *out++ = scale((p >> rs) & rm, rm);
            *out++ = scale((p >> gs) & gm, gm);
            *out++ = scale((p >> bs) & bm, bm);
        }
    // Frees the pixel data together with the structure.
    XDestroyImage(xi);
    return img;
}

} // namespace kelvane_test
