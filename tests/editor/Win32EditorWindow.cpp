/*
 * Drives the plug-in's editor as a floating window on Windows, with real mouse and keyboard input.
 * open() loads the plug-in, shows the editor, finds its window among the process's visible ones
 * and waits for the background colour. The input methods send system-wide input and then call
 * pump(), which dispatches window messages and steps the host in turn; without it the editor would
 * see neither. Positions are client pixels, with no logical scaling, and captures are copied from
 * the screen.
 */
#include "Win32EditorWindow.hpp"

namespace kelvane_test {

namespace {

struct FindCtx {
    DWORD pid;
    HWND found;
};

// Called by EnumWindows for each top-level window. Returning FALSE ends the search, so the first
// visible window of the process is taken.
BOOL CALLBACK findVisibleWindow(HWND hwnd, LPARAM lp)
{
    auto* ctx = reinterpret_cast<FindCtx*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == ctx->pid && IsWindowVisible(hwnd)) {
        ctx->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The event carries no position and acts where the cursor is, so callers move the cursor first.
void sendMouse(DWORD flags, DWORD data = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    SendInput(1, &in, sizeof in);
}

// The same id range is tested in EditorWindow.cpp, so a change to the output parameters has to be
// made in both places.
bool isMeterParam(uint32_t id)
{
    return id >= 34 && id <= 40;
}

} // namespace

Win32EditorWindow::~Win32EditorWindow()
{
    close();
}

// created_ is set as soon as create succeeds, so this also cleans up after an open() that failed
// later. A repeated call finds it false and leaves the plug-in alone.
void Win32EditorWindow::close()
{
    if (created_ && host.gui() != nullptr) {
        host.gui()->hide(host.plugin());
        host.gui()->destroy(host.plugin());
    }
    created_ = false;
    window = nullptr;
}

bool Win32EditorWindow::open(const std::string& modulePath, const std::vector<uint8_t>& restoreState)
{
    if (!host.load(modulePath)) {
        error_ = host.error();
        return false;
    }
    if (!restoreState.empty() && !host.clapPlugin()->loadState(restoreState)) {
        error_ = "clap.state load of the saved chunk failed";
        return false;
    }
    // A floating editor owns its window: the host agrees to any size it asks for.
    host.onRequestResize = [](uint32_t, uint32_t) { return true; };
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui();
    // The last argument asks for a floating window, so there is no parent to create and no
    // set_parent call.
    if (!gui->create(p, CLAP_WINDOW_API_WIN32, true)) {
        error_ = "clap.gui create failed";
        return false;
    }
    created_ = true;
    gui->suggest_title(p, "KELVANE VZ preset test");
    if (!gui->show(p)) {
        error_ = "clap.gui show failed";
        return false;
    }
    FindCtx ctx{GetCurrentProcessId(), nullptr};
    // Up to 100 tries of 50 ms, about 5 s. Each try pumps first, because the window needs its
    // messages handled before it can show up.
    for (int i = 0; i < 100 && ctx.found == nullptr; ++i) {
        pump(50);
        EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&ctx));
    }
    window = ctx.found;
    if (window == nullptr) {
        error_ = "no visible editor window";
        return false;
    }
    // Drawn once the background's top colour shows.
    for (int i = 0; i < 100; ++i) {
        pump(50);
        const Image img = capture();
        // A difference of 1 per channel is allowed for rounding. An empty capture is tested first
        // and just means another try.
        if (!img.empty() && colourDistance(img.at(3, 3), Rgb{18, 19, 20}) <= 1) {
            pump(200);
            // Events sent while the editor started up are thrown away, so a test sees just what
            // its own actions cause.
            takeEditorEvents();
            return true;
        }
    }
    error_ = "the editor did not draw";
    return false;
}

void Win32EditorWindow::pump(int ms)
{
    // One message at a time against the clock: the editor redraws on every
    // tick, and a frame of the software renderer takes tens of
    // milliseconds, so the queue is never empty for long.
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    // Set 4 ms back so that the first pass of the loop already steps the host.
    DWORD lastStep = GetTickCount() - 4;
    // The signed difference keeps working when the tick counter wraps: with end at 10 and the
    // counter still at 4294967290, the subtraction gives 16 ms left.
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Turns key messages into the character messages that typeText() relies on.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            Sleep(2);
        }
        // Checked after each message as well as after each sleep, so a busy queue can't hold up
        // the timers and audio blocks.
        if (GetTickCount() - lastStep >= 4) {
            host.step();
            lastStep = GetTickCount();
        }
    }
}

POINT Win32EditorWindow::toScreen(int x, int y) const
{
    POINT pt{x, y};
    ClientToScreen(window, &pt);
    return pt;
}

void Win32EditorWindow::moveTo(int x, int y)
{
    const POINT pt = toScreen(x, y);
    SetCursorPos(pt.x, pt.y);
    // Lets the editor handle the move, so that a click or wheel turn that follows finds it already
    // at the new place.
    pump(60);
}

void Win32EditorWindow::click(int x, int y)
{
    moveTo(x, y);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    // The press is handled before the release is sent, so the editor sees two separate events with
    // time between them.
    pump(40);
    sendMouse(MOUSEEVENTF_LEFTUP);
    pump(120);
}

void Win32EditorWindow::wheel(int x, int y, int clicks)
{
    moveTo(x, y);
    // Positive clicks turn the wheel away from the user, negative ones towards the user. The cast
    // keeps the sign bits, and Windows reads the value as signed again.
    sendMouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(clicks * WHEEL_DELTA));
    pump(120);
}

void Win32EditorWindow::key(WORD virtualKey)
{
    INPUT in[2]{};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = virtualKey;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Press and release go in one call, so no other input can slip between them.
    SendInput(2, in, sizeof in[0]);
    pump(120);
}

void Win32EditorWindow::typeText(const std::wstring& text)
{
    for (wchar_t c : text) {
        INPUT in[2]{};
        in[0].type = INPUT_KEYBOARD;
        // With KEYEVENTF_UNICODE the scan code field carries the character itself and the virtual
        // key stays 0, so the text doesn't depend on the keyboard layout.
        in[0].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1] = in[0];
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof in[0]);
        pump(40);
    }
    pump(120);
}

// Copies from the screen, not from the window, so the result shows what a user would see,
// including anything that covers the editor. A window without a client area gives an empty image.
Image Win32EditorWindow::capture() const
{
    Image img;
    RECT rc{};
    GetClientRect(window, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return img;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC src = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, src, origin.x, origin.y, SRCCOPY);
    // GDI may batch its drawing, so the copy has to be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const auto* px = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        // The bitmap stores blue, green, red and an unused byte, so the channels are swapped here.
        // At 4 bytes per pixel its rows need no padding, which is why one running index covers the
        // whole image.
        img.rgb[i * 3] = px[i * 4 + 2];
        img.rgb[i * 3 + 1] = px[i * 4 + 1];
        img.rgb[i * 3 + 2] = px[i * 4];
    }
    // A bitmap can't be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, src);
    return img;
}

std::vector<EditEvent> Win32EditorWindow::takeEditorEvents()
{
    std::vector<EditEvent> out;
    for (const EditEvent& e : host.events)
        if (!(e.kind == EditEvent::Value && isMeterParam(e.id)))
            out.push_back(e);
    // Clears the skipped meter values along with the returned events, so they don't pile up
    // between calls.
    host.events.clear();
    return out;
}

} // namespace kelvane_test
