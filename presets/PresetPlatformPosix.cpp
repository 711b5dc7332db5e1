// The preset store's system layer on POSIX systems. It gives the results the
// Windows layer gets from Win32: the same folder below $APPDATA when that is
// set (else the XDG configuration folder), an extension matched without
// regard to letter case, and a file browser started without waiting for it.
#include "PresetPlatform.hpp"
#include "PresetStore.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <thread>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane {

namespace {

using presetplatform::kExtensionLength;

const char* nonEmptyEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool equalIgnoringAsciiCase(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

bool hasPresetExtension(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length >= kExtensionLength
        && equalIgnoringAsciiCase(name + length - kExtensionLength, kPresetFileExtension, kExtensionLength);
}

// The program's full path from $PATH. Only absolute folders are searched:
// an empty or relative entry would run whatever lies in the host's current
// folder. Empty when it is not found.
std::string findProgram(const char* program)
{
    const char* searchPath = std::getenv("PATH");
    if (searchPath == nullptr || searchPath[0] == '\0')
        searchPath = "/usr/local/bin:/usr/bin:/bin";
    const std::string paths = searchPath;
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        if (end > start && paths[start] == '/') {
            std::string candidate = paths.substr(start, end - start);
            candidate += '/';
            candidate += program;
            if (::access(candidate.c_str(), X_OK) == 0 && !isFolder(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

namespace presetplatform {

std::string baseFolder()
{
    if (const char* appData = nonEmptyEnvironment("APPDATA"))
        return appData;
    // Relative XDG paths are invalid by the XDG rules and are ignored.
    const char* config = nonEmptyEnvironment("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return config;
    if (const char* home = nonEmptyEnvironment("HOME"))
        return std::string(home) + "/.config";
    return ".";
}

std::vector<std::string> findPresetFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (!hasPresetExtension(entry->d_name))
            continue;
        // Only plain files: a pipe or a device would block the read. Left in
        // when its type cannot be told (a dangling link): reading it fails
        // later and leaves it out, as a Windows listing would.
        struct stat info;
        if (::stat((folder + '/' + entry->d_name).c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::string existingFileSpelling(const std::string& folder, const std::string& fileName)
{
    std::string found = fileName;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        if (fileName == entry->d_name) {
            found = fileName;
            break;
        }
        if (std::strlen(entry->d_name) == fileName.size()
            && equalIgnoringAsciiCase(entry->d_name, fileName.c_str(), fileName.size()))
            found = entry->d_name;
    }
    ::closedir(dir);
    return found;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string resolveLinks(const std::string& path)
{
    // As many links as the system itself follows before it gives up.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return current;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is relative to the folder that holds the link.
        if (target[0] != '/') {
            const std::size_t slash = current.find_last_of('/');
            target = (slash == std::string::npos ? std::string(".") : current.substr(0, slash)) + '/' + target;
        }
        current = target;
    }
    return current;
}

bool isReadOnly(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // A file without any write bit is marked read-only by its owner; root
    // may write it, but a plain overwrite by the musician would fail.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0;
}

bool flushToDisk(std::FILE* file)
{
    if (::fsync(::fileno(file)) == 0)
        return true;
    // File systems that cannot sync report EINVAL; that is no write failure.
    return errno == EINVAL || errno == ENOTSUP;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

void showFolder(const std::string& folder)
{
    const std::string program = findProgram("xdg-open");
    if (program.empty())
        return;
    // The folder is one argument; no shell sees it.
    char* const argv[] = { const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr };

    // posix_spawn rather than fork: the host may be large and has many
    // threads; spawning neither copies it nor runs its fork handlers. The
    // browser starts with no blocked signals and default handlers, and
    // without the host's open files.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return;
    sigset_t none, all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t child = -1;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (started != 0)
        return;

    // Not waited for here: a thread of its own reaps it whenever it ends, so
    // it never lingers as a zombie.
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the host's own reaping, or init after the host
        // exits, collects it.
    }
}

} // namespace presetplatform

bool createDirectoryChain(const std::string& path)
{
    const std::size_t n = path.size();
    // Position 0 can only be the root, which is never created.
    for (std::size_t i = 1; i <= n; ++i) {
        if (i != n && path[i] != '/')
            continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST)
            continue;
        if (!isFolder(prefix))
            return false;
    }
    return true;
}

bool deletePresetFile(const std::string& path)
{
    return !path.empty() && presetplatform::removeFile(path);
}

std::FILE* openFileUtf8(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

} // namespace kelvane
