// The save dialog's text handling without the window: the proposed name,
// the test whether a name would replace a user preset, and typing at the end
// of a UTF-8 name (characters counted as code points, refused characters,
// Backspace over a whole multi-byte character), and the caret's blink.
#pragma once

#include "PresetList.hpp"
#include "PresetName.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvane {

constexpr int kMaxProposedPresetNumber = 999;

// Code points of a UTF-8 text: every byte that is not a continuation byte.
inline int utf8CharCount(const std::string& s)
{
    int n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    return n;
}

// Removes the last character: the bytes back to and including the last
// byte that is not a continuation byte (everything when there is none).
inline void removeLastUtf8Char(std::string& s)
{
    size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0u) != 0x80u) {
            s.resize(i);
            return;
        }
    }
    s.clear();
}

// One code point as UTF-8; empty for 0, surrogates and values past U+10FFFF,
// which no valid text holds.
inline std::string encodeUtf8(uint32_t cp)
{
    std::string out;
    if (cp == 0 || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu))
        return out;
    if (cp < 0x80u) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800u) {
        out += static_cast<char>(0xC0u | (cp >> 6));
        out += static_cast<char>(0x80u | (cp & 0x3Fu));
    } else if (cp < 0x10000u) {
        out += static_cast<char>(0xE0u | (cp >> 12));
        out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
        out += static_cast<char>(0x80u | (cp & 0x3Fu));
    } else {
        out += static_cast<char>(0xF0u | (cp >> 18));
        out += static_cast<char>(0x80u | ((cp >> 12) & 0x3Fu));
        out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
        out += static_cast<char>(0x80u | (cp & 0x3Fu));
    }
    return out;
}

// Typed text the name never takes: control bytes, DEL, and the characters
// a Windows file name cannot hold.
inline bool isRefusedNameText(const std::string& text)
{
    if (text.empty())
        return true;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x20u || first == 0x7Fu)
        return true;
    return text.size() == 1 && std::strchr(kForbiddenNameChars, text[0]) != nullptr;
}

// Whether saving `typedName` would replace one of the user presets by name:
// its sanitised form equals a user entry's name with only A-Z lower-cased.
// The dialog also asks the store whether the file the save would write
// exists (presetFileExists), which the names alone cannot tell.
inline bool nameCollides(const std::string& typedName, const std::vector<PresetEntry>& list, int32_t factoryCount)
{
    auto lower = [](std::string s) {
        for (char& c : s)
            c = asciiLower(c);
        return s;
    };
    const std::string clean = lower(sanitizePresetName(typedName));
    for (size_t i = static_cast<size_t>(factoryCount); i < list.size(); ++i)
        if (lower(list[i].name) == clean)
            return true;
    return false;
}

// The name the dialog opens with: the selected user preset's own name, or
// the first "My Preset N" that names no user preset yet (N up to 999, which
// is taken even when it exists).
inline std::string proposedPresetName(const std::vector<PresetEntry>& list, int32_t factoryCount,
                                      int32_t selectedIndex)
{
    if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < list.size() &&
        list[static_cast<size_t>(selectedIndex)].isUser)
        return list[static_cast<size_t>(selectedIndex)].name;
    std::string name;
    for (int n = 1; n <= kMaxProposedPresetNumber; ++n) {
        name = "My Preset " + std::to_string(n);
        if (!nameCollides(name, list, factoryCount))
            break;
    }
    return name;
}

// The caret is shown 0.6 s of every second of the idle clock.
inline bool caretShownAt(double idleSeconds)
{
    return idleSeconds - std::floor(idleSeconds) < 0.6;
}

} // namespace kelvane
