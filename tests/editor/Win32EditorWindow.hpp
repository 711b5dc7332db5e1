// The Windows editor as a host shows it under wine: a floating window of the
// plug-in's own (embedded GL editors render black under wine on a virtual X
// display), the host loop pumping window messages, input through the
// system's input queue, and captures of the client area from the screen.
#pragma once

#include "GuiHost.hpp"
#include "Image.hpp"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test {

class Win32EditorWindow {
public:
    Win32EditorWindow() = default;
    ~Win32EditorWindow();
    Win32EditorWindow(const Win32EditorWindow&) = delete;
    Win32EditorWindow& operator=(const Win32EditorWindow&) = delete;

    // Loads the module (handing it `restoreState` first when not empty, as
    // a host reopening a project does), shows the floating editor and waits
    // until it has drawn. False with a reason in error().
    bool open(const std::string& modulePath, const std::vector<uint8_t>& restoreState = {});
    const std::string& error() const { return error_; }
    void close();

    GuiHost host;
    HWND window = nullptr;

    // Runs the host loop and the message pump for a while.
    void pump(int ms);
    // Left click at a client position (the editor at 100 %: logical units).
    void click(int x, int y);
    void moveTo(int x, int y);
    void wheel(int x, int y, int clicks);
    // A key by virtual-key code, and text as Unicode characters.
    void key(WORD virtualKey);
    void typeText(const std::wstring& text);

    Image capture() const;
    // Parameter events of the editor (meters left out); clears the record.
    std::vector<EditEvent> takeEditorEvents();

private:
    POINT toScreen(int x, int y) const;
    std::string error_;
    bool created_ = false;
};

} // namespace kelvane_test
