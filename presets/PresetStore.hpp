// The user preset folder and its files: building the folder's path, creating
// it, saving, listing, deleting and showing it in the file browser. Stateless
// free functions: every call goes to the disk again. Names and paths are
// UTF-8 everywhere; on Windows they become UTF-16 only at the system calls.
// All of it runs synchronously on the editor's user-interface thread.
#pragma once

#include "ParameterModel.hpp"
#include "PresetFormat.hpp"
#include "PresetName.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvane {

constexpr const char kPresetFileExtension[] = ".qmpreset";

// One readable preset file of the folder.
struct UserPresetFile {
    std::string name; // the sanitised name line, or the file's stem when that is empty
    std::string path; // folder, separator and the file's name as the folder lists it
    std::array<float, kInputParamCount> values{}; // ParamIndex order, each inside its range
};

// The folder's path, without a trailing separator; creates nothing.
// Windows: %APPDATA%\vornap\KELVANE VZ\Presets, "." in place of a missing
// APPDATA. Elsewhere: the same below $APPDATA when set, else below
// $XDG_CONFIG_HOME, else below ~/.config, else below ".".
std::string userPresetFolder();

// Creates every missing folder of `path`, outside in. True when each of them
// exists afterwards (a plain file of that name passes, as Windows reports it
// as existing). Folders created before a failure stay.
bool createDirectoryChain(const std::string& path);

// sanitizePresetName(name) followed by ".qmpreset".
std::string presetFileName(const std::string& name);

// Writes the preset file named after the sanitised name with `values`
// (kInputParamCount entries in ParamIndex order). The text goes to a
// temporary file first, which replaces an existing preset of that name only
// once it is completely written and closed, so a failed save leaves the old
// file as it was. What a plain overwrite would not replace is not replaced:
// a read-only preset fails the save, and a preset that is a symbolic link is
// saved into the file the link points to (the temporary file lies beside
// that file), so the link stays. outPath receives the file's path once the
// folder exists (also when the save fails later); it is left alone when the
// name sanitises to nothing or the folder cannot be created.
bool savePresetFile(const std::string& name, const float* values, std::string& outPath);

// Whether savePresetFile(name) would write over a file that exists now: the
// file named after the sanitised name as the file system resolves it (letter
// case folded as the system folds it), whatever name its name line holds.
// False for a name that sanitises to nothing. Creates nothing.
bool presetFileExists(const std::string& name);

// Every preset file of the folder that can be read and holds at least one
// parameter line, sorted by name with ASCII letters compared case-blind.
std::vector<UserPresetFile> listUserPresets();

// Deletes the file at `path`; true when it was deleted.
bool deletePresetFile(const std::string& path);

// Creates the folder if needed and shows it in the system's file browser,
// without waiting for it. Reports nothing.
void openUserPresetFolder();

// Reads at most the first kPresetFileReadLimit bytes of a file into `out`.
// False when the file cannot be opened; `out` is then left as it was.
bool readWholeFile(const std::string& path, std::string& out);

// fopen by a UTF-8 path; null on failure.
std::FILE* openFileUtf8(const std::string& path, const char* mode);

#ifdef _WIN32
// UTF-8 and UTF-16 conversions for the Windows calls; ill-formed input turns
// into replacement characters, a refused conversion into an empty string.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
#endif

} // namespace kelvane
