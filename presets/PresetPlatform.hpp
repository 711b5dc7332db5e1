// The seam between the preset store and the operating system. One
// implementation per system: PresetPlatformWin32.cpp (Win32 and the C
// runtime's wide calls) and PresetPlatformPosix.cpp (our own layer with the
// same results on POSIX systems). The store's public functions that are
// nothing but a system call (createDirectoryChain, deletePresetFile,
// openFileUtf8 and the conversions) live in those files too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvane {
namespace presetplatform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Length of ".qmpreset" (kPresetFileExtension in PresetStore.hpp).
constexpr std::size_t kExtensionLength = 9;

// The folder the preset folder's chain starts from, as UTF-8; never empty.
std::string baseFolder();

// The names (not paths) of the non-folder entries of `folder` that end in
// ".qmpreset", letter case ignored, in the order the system lists them.
// Empty when the folder is missing or cannot be read.
std::vector<std::string> findPresetFileNames(const std::string& folder);

// The name under which `fileName` already exists in `folder` when the two
// differ only in letter case, else `fileName` itself. Windows file systems
// match names case-blind on their own; elsewhere this keeps a save under
// "kick" replacing the file saved before as "Kick".
std::string existingFileSpelling(const std::string& folder, const std::string& fileName);

// Whether `path` names an existing file, links followed; a folder does not
// count.
bool fileExists(const std::string& path);

// The path of the file a write to `path` lands in: when `path` is a
// symbolic link, the file at the end of its links (which need not exist
// yet); else `path` itself, or the name the system gives that same file.
std::string resolveLinks(const std::string& path);

// Whether `path` is an existing file marked read-only, or one this process
// may not write. The mark counts also where the system would let the process
// write anyway (root on POSIX systems).
bool isReadOnly(const std::string& path);

// Flushes a written stream to the storage device; false on failure.
bool flushToDisk(std::FILE* file);

// Moves `from` over `to`, replacing `to` when it exists.
bool replaceFile(const std::string& from, const std::string& to);

// Removes a file; false when it could not be removed.
bool removeFile(const std::string& path);

// A number that tells this process's temporary files from another's.
unsigned long processId();

// Starts the system's file browser on `folder` and returns at once.
void showFolder(const std::string& folder);

// Test seam: the byte writer savePresetFile uses, std::fwrite unless a test
// replaces it (nullptr restores std::fwrite). Lets a test make a save fail
// half-way on any system and as any user.
using WriteFunction = std::size_t (*)(const void* data, std::size_t size, std::size_t count, std::FILE* file);
void setWriteFunctionForTesting(WriteFunction write);
WriteFunction writeFunction();

} // namespace presetplatform
} // namespace kelvane
