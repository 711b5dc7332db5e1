// The Windows editor through clap.gui as a host opens it: a floating Win32
// window (embedded GL editors render black under wine on a virtual X display,
// floating ones draw), message pumping, then a capture of its client area
// from the screen with GDI, checked for the editor's own colours and saved as
// a PNG, a mouse drag through the system's input queue, which has to
// reach the host as one parameter gesture, and the analyzer and meters
// following a sine the host feeds.
#include "AnalyzerReading.hpp"
#include "Win32EditorWindow.hpp"

#include <cmath>
#include <cstdlib>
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

bool closeTo(Rgb a, Rgb b, int tol)
{
    return colourDistance(a, b) <= tol;
}

// The column where the output spectrum peaks, or -1 where it shows no peak.
int spectrumPeakColumn(const Image& img)
{
    const SpectrumPeak peak = outputSpectrumPeak(img);
    return peak.x >= 0 && peak.row < 370 ? peak.x : -1;
}

// A sine of the host's: the meters light and the output spectrum peaks at
// the sine's frequency; another frequency moves the peak.
void checkSignalViews(Win32EditorWindow& w, const std::string& captureDir)
{
    const Rgb recess{11, 12, 13};
    const double freqs[2] = {400.0, 5000.0};
    int peaks[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        w.host.inputSignal = sine(freqs[i], 0.25);
        Image img;
        for (int tries = 0; tries < 12; ++tries) {
            w.pumpWithAudio(250);
            img = w.capture();
            if (img.empty())
                continue;
            const int peak = spectrumPeakColumn(img);
            if (peak >= 0 && std::abs(peak - static_cast<int>(axisX(freqs[i]))) <= 4)
                break;
        }
        w.pumpWithAudio(300);
        img = w.capture();
        const std::string name = i == 0 ? "win32-floating-sine-400hz.png" : "win32-floating-sine-5khz.png";
        check(img.writePng(kelvane::testhost::nativeModulePath(captureDir + "/" + name)), "capture saved as " + name);
        const double expectX = axisX(freqs[i]);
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
    // Opening waits (bounded) for the window, then for a frame of the editor
    // in it; a window that never draws is still captured and checked below.
    Win32EditorWindow w;
    const bool opened = w.open(kelvane::testhost::clapModulePath());
    check(opened, "the floating editor opens and draws" + (opened ? std::string() : ": " + w.error()));
    if (w.host.gui() == nullptr)
        return 1;
    check(w.host.gui()->is_api_supported(w.host.plugin(), CLAP_WINDOW_API_WIN32, true),
          "supports a floating Win32 editor");
    check(w.window != nullptr, "a visible editor window");
    if (w.window == nullptr)
        return 1;
    RECT rc{};
    GetClientRect(w.window, &rc);
    check(rc.right == 960 && rc.bottom == 816,
          "client area 960 x 816 (got " + std::to_string(rc.right) + " x " + std::to_string(rc.bottom) + ")");

    const Rgb bgTop{18, 19, 20}, bgBottom{13, 14, 15}, accent{240, 164, 58};
    w.pump(300);
    Image img = w.capture();
    check(img.writePng(kelvane::testhost::nativeModulePath(captureDir + "/win32-floating.png")),
          "capture saved as win32-floating.png");
    check(closeTo(img.at(3, 3), bgTop, 1), "background top " + toString(img.at(3, 3)));
    check(closeTo(img.at(3, img.height - 3), bgBottom, 1), "background bottom " + toString(img.at(3, img.height - 3)));
    // The top panel right of the macro knob, and the MIX knob's full value
    // arc (100 %) at its right-hand point.
    check(closeTo(img.at(620, 110), Rgb{30, 31, 34}, 2), "top panel " + toString(img.at(620, 110)));
    check(closeTo(img.at(864 + 37, 146), accent, 3), "MIX value arc " + toString(img.at(901, 146)));

    // A drag down on MIX by 55 pixels: one gesture ending at 75 %.
    w.host.events.clear();
    w.drag(864, 146, 55);
    std::vector<EditEvent> mixEvents;
    for (const EditEvent& e : w.host.events)
        if (e.id == 2)
            mixEvents.push_back(e);
    const bool gesture = mixEvents.size() >= 3 && mixEvents.front().kind == EditEvent::Begin &&
                         mixEvents.back().kind == EditEvent::End &&
                         mixEvents[mixEvents.size() - 2].kind == EditEvent::Value &&
                         std::abs(mixEvents[mixEvents.size() - 2].value - 75.0) < 0.01;
    check(gesture, "MIX drag reaches the host as one gesture to 75: " + toString(mixEvents));

    checkSignalViews(w, captureDir);

    w.close();
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
