// The preset store's system layer on Windows: Win32 and the C runtime's wide
// calls. Every path is UTF-8 up to this file and UTF-16 inside it.
#include "PresetPlatform.hpp"
#include "PresetStore.hpp"

#include <cstdlib>
#include <io.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

namespace kelvane {

// Does the preset store's file work with Win32 and wide C runtime calls, converting UTF-8 paths on
// the way in and found names on the way out. A save passes through here in order: the folder chain
// is created, the stored spelling looked up, a temporary file opened, its data flushed to disk and
// the file moved over the old one. Nothing is kept between calls, so results depend on the
// arguments, the disk and the environment.
std::wstring utf8ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // Without an output buffer the call returns the UTF-16 units needed. The explicit length
    // leaves out a terminator: "é" is 2 bytes and needs 1 unit.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], needed);
    return wide;
}

std::string wideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &utf8[0], needed, nullptr, nullptr);
    return utf8;
}

namespace presetplatform {

std::string baseFolder()
{
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // The null test has to come first, because a std::wstring must not be built from a null
    // pointer.
    return appData != nullptr ? wideToUtf8(appData) : std::string(".");
}

std::vector<std::string> findPresetFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    // The file system matches the pattern without regard to letter case.
    const std::wstring pattern = utf8ToWide(folder + "\\*" + kPresetFileExtension);
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled the entry with the first match, so the body runs before
    // the next one is fetched.
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(wideToUtf8(entry.cFileName));
    } while (FindNextFileW(search, &entry) != 0);
    FindClose(search);
    return names;
}

// The stored spelling of a file name that matches without regard to letter
// case: replacing "kick" over "Kick.qmpreset" keeps the name "Kick".
std::string existingFileSpelling(const std::string& folder, const std::string& fileName)
{
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(utf8ToWide(folder + "\\" + fileName).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return fileName;
    FindClose(search);
    return wideToUtf8(entry.cFileName);
}

bool fileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string resolveLinks(const std::string& path)
{
    // Opening follows every link on the way, and the system names the file
    // the open ended at. Asked of every existing file, not only of those
    // with a reparse point attribute: links of a file system that Windows
    // only mounts show none.
    const HANDLE file = CreateFileW(utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &target[0], static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
    if (length >= target.size()) {
        target.assign(length + 1, L'\0');
        length = GetFinalPathNameByHandleW(file, &target[0], static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (length == 0 || length >= target.size())
        return path;
    target.resize(length);
    return wideToUtf8(target);
}

bool isReadOnly(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
        && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool flushToDisk(std::FILE* file)
{
    // _commit covers what the C runtime has already handed to the system, so the caller must
    // fflush first, as writeAndClose does.
    return _commit(_fileno(file)) == 0;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExW(utf8ToWide(from).c_str(), utf8ToWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
}

bool removeFile(const std::string& path)
{
    return DeleteFileW(utf8ToWide(path).c_str()) != 0;
}

unsigned long processId()
{
    return GetCurrentProcessId();
}

void showFolder(const std::string& folder)
{
    ShellExecuteW(nullptr, L"open", utf8ToWide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace presetplatform

bool createDirectoryChain(const std::string& path)
{
    const std::wstring wide = utf8ToWide(path);
    const std::size_t n = wide.size();
    if (n <= 2)
        return true;
    // Starting at position 3 passes over a drive root ("C:\"), never created.
    for (std::size_t i = 3; i <= n; ++i) {
        // The end of the path closes the last folder as a separator would: "C:\a\b" gives "C:\a"
        // at 4 and "C:\a\b" at 6.
        if (i != n && wide[i] != L'\\')
            continue;
        const std::wstring prefix = wide.substr(0, i);
        if (CreateDirectoryW(prefix.c_str(), nullptr) != 0)
            continue;
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            continue;
        // Creation can be refused for another reason, such as missing access, although the folder
        // is there; an existing directory still lets the walk go on.
        const DWORD attributes = GetFileAttributesW(prefix.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return false;
    }
    return true;
}

bool deletePresetFile(const std::string& path)
{
    return presetplatform::removeFile(path);
}

std::FILE* openFileUtf8(const std::string& path, const char* mode)
{
    return _wfopen(utf8ToWide(path).c_str(), utf8ToWide(mode).c_str());
}

} // namespace kelvane
