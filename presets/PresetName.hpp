// Preset names: the one function every user preset name passes through before
// it becomes a name line, a file name or the subject of a name comparison.
#pragma once

#include <string>

namespace kelvane {

// The most characters a sanitised name keeps. A character is one ASCII byte,
// one UTF-8 multi-byte sequence, or one stray byte that starts no sequence.
constexpr int kPresetNameMaxChars = 40;

// The nine characters a Windows file name cannot hold. NUL-terminated, so
// strchr-style lookups must test for the NUL byte themselves.
constexpr char kForbiddenNameChars[] = "\\/:*?\"<>|";

// Drops control bytes, DEL, the forbidden characters and the bytes 0xFE and
// 0xFF; keeps at most kPresetNameMaxChars characters; then removes blanks and
// full stops from the end and blanks from the start. May return an empty
// string, which means "no usable name". Idempotent.
std::string sanitizePresetName(const std::string& name);

// ASCII letters to lower case; every other byte stays. The comparisons of
// preset names that ignore letter case go through it.
inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

} // namespace kelvane
