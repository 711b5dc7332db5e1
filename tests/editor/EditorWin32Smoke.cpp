// The Windows editor through clap.gui as a host opens it: a floating Win32
// window (embedded GL editors render black under wine on a virtual X display,
// floating ones draw), message pumping, then a capture of its client area
// from the screen with GDI, checked for the editor's own colours and saved as
// a PNG, a mouse drag through the system's input queue, which has to
// reach the host as one parameter gesture, and the analyzer and meters
// following a sine the host feeds.
#include "GuiHost.hpp"
#include "Image.hpp"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>

using namespace kelvane_test;

namespace {

int failures = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

struct FindCtx {
    DWORD pid;
    HWND found;
};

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

void pumpMessages()
{
    // Bounded: a window that invalidates itself while painting keeps a
    // WM_PAINT pending forever, so "until the queue is empty" may never end.
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void pump(GuiHost& host, int ms)
{
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int>(end - GetTickCount()) > 0) {
        pumpMessages();
        host.step();
        Sleep(4);
    }
}

// Copies what the screen shows of a window's client area.
Image captureClient(HWND hwnd)
{
    Image img;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return img;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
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
    GdiFlush();
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const auto* p = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        img.rgb[i * 3] = p[i * 4 + 2];
        img.rgb[i * 3 + 1] = p[i * 4 + 1];
        img.rgb[i * 3 + 2] = p[i * 4];
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, src);
    return img;
}

bool closeTo(Rgb a, Rgb b, int tol)
{
    return colourDistance(a, b) <= tol;
}

// Left-button drag in screen pixels, through the system's input queue.
void sendDrag(GuiHost& host, POINT from, int dy)
{
    SetCursorPos(from.x, from.y);
    pump(host, 60);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &in, sizeof in);
    pump(host, 60);
    for (int i = 1; i <= 5; ++i) {
        SetCursorPos(from.x, from.y + dy * i / 5);
        pump(host, 30);
    }
    in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
    pump(host, 200);
}

// The output spectrum's line: the topmost full-strength accent pixel of a
// column in the plot below the band labels, or -1.
int outputLineRow(const Image& img, int x)
{
    const Rgb accent{240, 164, 58};
    for (int y = 296; y < 390; ++y)
        if (colourDistance(img.at(x, y), accent) <= 40)
            return y;
    return -1;
}

// The column where the output spectrum peaks.
int spectrumPeakColumn(const Image& img)
{
    int bestX = -1, bestRow = 1000;
    for (int x = 60; x < 922; ++x) {
        const int r = outputLineRow(img, x);
        if (r >= 0 && r < bestRow) {
            bestRow = r;
            bestX = x;
        }
    }
    return bestRow < 370 ? bestX : -1;
}

std::function<float(int64_t)> sine(double hz, double amplitude)
{
    return [hz, amplitude](int64_t frame) {
        return static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(frame) / 48000.0));
    };
}

// Like pump, but with audio between any two window messages: the editor's
// idle timer arrives as a message, and a host's audio thread would have
// delivered new samples by the next one. Drawing in software under wine is
// slow enough that one block per turn would starve the analyzer.
void pumpWithAudio(GuiHost& host, int ms)
{
    host.blocksPerStep = 8;
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        host.step();
        Sleep(1);
    }
    host.blocksPerStep = 1;
}

// A sine of the host's: the meters light and the output spectrum peaks at
// the sine's frequency; another frequency moves the peak.
void checkSignalViews(GuiHost& host, HWND hwnd, const std::string& captureDir)
{
    const Rgb recess{11, 12, 13};
    const double freqs[2] = {400.0, 5000.0};
    int peaks[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        host.inputSignal = sine(freqs[i], 0.25);
        Image img;
        for (int tries = 0; tries < 12; ++tries) {
            pumpWithAudio(host, 250);
            img = captureClient(hwnd);
            if (img.empty())
                continue;
            const int peak = spectrumPeakColumn(img);
            if (peak >= 0 && std::abs(peak - static_cast<int>(58.0 + 125.36634 * std::log(freqs[i] / 20.0))) <= 4)
                break;
        }
        pumpWithAudio(host, 300);
        img = captureClient(hwnd);
        const std::string name = i == 0 ? "win32-floating-sine-400hz.png" : "win32-floating-sine-5khz.png";
        check(img.writePng(kelvane::testhost::nativeModulePath(captureDir + "/" + name)), "capture saved as " + name);
        const double expectX = 58.0 + 125.36634 * std::log(freqs[i] / 20.0);
        peaks[i] = spectrumPeakColumn(img);
        check(peaks[i] >= 0 && std::abs(peaks[i] - expectX) <= 4,
              "output spectrum peaks at " + std::to_string(static_cast<int>(freqs[i])) + " Hz (x " +
                  std::to_string(static_cast<int>(expectX)) + ", got " + std::to_string(peaks[i]) + ")");
        check(colourDistance(img.at(58, 200), recess) > 30 && colourDistance(img.at(156, 200), recess) > 30,
              "IN and OUT meters lit " + toString(img.at(58, 200)) + " " + toString(img.at(156, 200)));
    }
    check(peaks[0] != peaks[1], "the spectrum follows the signal");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string captureDir = argc > 1 ? argv[1] : ".";
    CreateDirectoryA(kelvane::testhost::nativeModulePath(captureDir).c_str(), nullptr);
    GuiHost host;
    if (!host.load(kelvane::testhost::clapModulePath())) {
        std::printf("FAILED: %s\n", host.error().c_str());
        return 1;
    }
    // A floating editor owns its window: the host agrees to any size it asks for.
    host.onRequestResize = [](uint32_t, uint32_t) { return true; };
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui();
    check(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, true), "supports a floating Win32 editor");
    if (!gui->create(p, CLAP_WINDOW_API_WIN32, true)) {
        std::printf("FAILED: clap.gui create\n");
        return 1;
    }
    gui->suggest_title(p, "KELVANE VZ editor test");
    check(gui->show(p), "show");

    // Wait (bounded) for the window, then for a frame of the editor in it.
    FindCtx ctx{GetCurrentProcessId(), nullptr};
    for (int i = 0; i < 100 && ctx.found == nullptr; ++i) {
        pump(host, 50);
        EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&ctx));
    }
    check(ctx.found != nullptr, "a visible editor window");
    if (ctx.found == nullptr)
        return 1;
    RECT rc{};
    GetClientRect(ctx.found, &rc);
    check(rc.right == 960 && rc.bottom == 816,
          "client area 960 x 816 (got " + std::to_string(rc.right) + " x " + std::to_string(rc.bottom) + ")");

    const Rgb bgTop{18, 19, 20}, bgBottom{13, 14, 15}, accent{240, 164, 58};
    Image img;
    for (int i = 0; i < 100; ++i) {
        pump(host, 50);
        img = captureClient(ctx.found);
        if (!img.empty() && closeTo(img.at(3, 3), bgTop, 1))
            break;
    }
    pump(host, 300);
    img = captureClient(ctx.found);
    check(img.writePng(kelvane::testhost::nativeModulePath(captureDir + "/win32-floating.png")),
          "capture saved as win32-floating.png");
    check(closeTo(img.at(3, 3), bgTop, 1), "background top " + toString(img.at(3, 3)));
    check(closeTo(img.at(3, img.height - 3), bgBottom, 1), "background bottom " + toString(img.at(3, img.height - 3)));
    // The top panel right of the macro knob, and the MIX knob's full value
    // arc (100 %) at its right-hand point.
    check(closeTo(img.at(620, 110), Rgb{30, 31, 34}, 2), "top panel " + toString(img.at(620, 110)));
    check(closeTo(img.at(864 + 37, 146), accent, 3), "MIX value arc " + toString(img.at(901, 146)));

    // A drag down on MIX by 55 pixels: one gesture ending at 75 %.
    POINT mix{864, 146};
    ClientToScreen(ctx.found, &mix);
    host.events.clear();
    sendDrag(host, mix, 55);
    std::vector<EditEvent> mixEvents;
    for (const EditEvent& e : host.events)
        if (e.id == 2)
            mixEvents.push_back(e);
    const bool gesture = mixEvents.size() >= 3 && mixEvents.front().kind == EditEvent::Begin &&
                         mixEvents.back().kind == EditEvent::End &&
                         mixEvents[mixEvents.size() - 2].kind == EditEvent::Value &&
                         std::abs(mixEvents[mixEvents.size() - 2].value - 75.0) < 0.01;
    check(gesture, "MIX drag reaches the host as one gesture to 75: " + toString(mixEvents));

    checkSignalViews(host, ctx.found, captureDir);

    gui->hide(p);
    gui->destroy(p);
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
