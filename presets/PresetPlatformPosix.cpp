// The preset store's system layer on POSIX systems. It gives the results the
// Windows layer gets from Win32: the same folder below $APPDATA when that is
// set (else the XDG configuration folder), an extension matched without
// regard to letter case, and a file browser started without waiting for it.
#include "PresetPlatform.hpp"
#include "PresetStore.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane {

namespace {

constexpr std::size_t kExtensionLength = sizeof kPresetFileExtension - 1;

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

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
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

// The program's full path from $PATH, found before forking so that the
// children only make async-signal-safe calls. Empty when it is not found.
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
        std::string candidate = end > start ? paths.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += program;
        if (::access(candidate.c_str(), X_OK) == 0 && !isFolder(candidate))
            return candidate;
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
        // Left in when its type cannot be told (a dangling link): reading it
        // fails later and leaves it out, as a Windows listing would.
        if (isFolder(folder + '/' + entry->d_name))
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
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};

    // Fork twice: the middle child exits at once and is reaped here, so the
    // browser is adopted by init and never lingers as our zombie, and the
    // host's own SIGCHLD handling is not touched.
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (::fork() == 0) {
#ifdef SYS_close_range
            // Keep the host's files and sockets out of the browser.
            ::syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
            ::execve(program.c_str(), argv, environ);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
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
