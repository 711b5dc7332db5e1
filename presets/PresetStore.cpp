// The system-independent part of the preset store; the system calls sit
// behind PresetPlatform.hpp.
#include "PresetStore.hpp"

#include "PresetPlatform.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvane {

namespace presetplatform {

namespace {
// Saves, lists and reads presets as text files and leaves the system calls to the platform layer.
// A save cleans the name, creates the folder, writes the serialised text to a temporary file and
// moves that over the target. A listing reads the files found, skips those that fail to parse and
// sorts the rest by name. Two atomics are the state shared between calls: this write function,
// where null stands for the standard one, and the counter for temporary names.
std::atomic<WriteFunction> gWriteFunction{nullptr};

std::size_t standardWrite(const void* data, std::size_t size, std::size_t count, std::FILE* file)
{
    return std::fwrite(data, size, count, file);
}
} // namespace

void setWriteFunctionForTesting(WriteFunction write)
{
    gWriteFunction.store(write);
}

WriteFunction writeFunction()
{
    // Loaded once into a local, so the pointer tested and the pointer returned are the same even
    // if another thread swaps it in between.
    const WriteFunction write = gWriteFunction.load();
    return write != nullptr ? write : &standardWrite;
}

} // namespace presetplatform

namespace {

using presetplatform::kExtensionLength;
// sizeof counts the terminating null as well: ".qmpreset" takes 10 bytes, which leaves 9
// characters.
static_assert(kExtensionLength == sizeof kPresetFileExtension - 1, "extension length");
constexpr std::size_t kReadChunk = 4096;

std::string joinPath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    path += presetplatform::kPathSeparator;
    path += name;
    return path;
}

// A name for the temporary file of a save, unique within the folder for this
// process and save. It does not end in ".qmpreset", so the listing never
// takes a half-written or left-over temporary file for a preset.
std::string temporaryFileName(const std::string& fileName)
{
    static std::atomic<unsigned long> counter{0};
    std::string name = ".";
    name += fileName;
    name += '.';
    name += std::to_string(presetplatform::processId());
    name += '-';
    // fetch_add returns the old value, hence the + 1. The first save of "Kick.qmpreset" in process
    // 812 uses ".Kick.qmpreset.812-1.tmp".
    name += std::to_string(counter.fetch_add(1) + 1);
    name += ".tmp";
    return name;
}

bool writeAndClose(std::FILE* file, const std::string& text)
{
    // With an element size of 1 the result is a byte count, so a short write shows up against
    // text.size().
    const std::size_t written = presetplatform::writeFunction()(text.data(), 1, text.size(), file);
    bool ok = written == text.size();
    // The order matters: fflush empties the C buffer into the system, and only then can
    // flushToDisk push those bytes to the disk.
    ok = ok && std::fflush(file) == 0;
    ok = ok && presetplatform::flushToDisk(file);
    // Kept out of the && chain so that the file is closed after a failure too; Windows would
    // refuse to move or delete it while open.
    const bool closed = std::fclose(file) == 0;
    return ok && closed;
}

std::string asciiLowerCopy(const std::string& s)
{
    std::string lower = s;
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

bool nameComesFirst(const UserPresetFile& a, const UserPresetFile& b)
{
    const std::string la = asciiLowerCopy(a.name);
    const std::string lb = asciiLowerCopy(b.name);
    // Byte order as unsigned values, the shorter of two prefixes first.
    return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
        // Where plain char is signed, UTF-8 bytes from 0x80 up would compare as negative and sort
        // before the ASCII letters.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

std::string userPresetFolder()
{
    std::string folder = presetplatform::baseFolder();
    for (const char* part : {"vornap", "KELVANE VZ", "Presets"}) {
        folder += presetplatform::kPathSeparator;
        folder += part;
    }
    return folder;
}

std::string presetFileName(const std::string& name)
{
    return sanitizePresetName(name) + kPresetFileExtension;
}

namespace {

// The path a save under the sanitised name `clean` writes: the file of that
// name as the folder already spells it, else the name itself.
std::string presetFilePath(const std::string& folder, const std::string& clean)
{
    return joinPath(folder, presetplatform::existingFileSpelling(folder, presetFileName(clean)));
}

} // namespace

bool presetFileExists(const std::string& name)
{
    const std::string clean = sanitizePresetName(name);
    return !clean.empty() && presetplatform::fileExists(presetFilePath(userPresetFolder(), clean));
}

bool savePresetFile(const std::string& name, const float* values, std::string& outPath)
{
    const std::string clean = sanitizePresetName(name);
    if (clean.empty())
        return false;
    const std::string folder = userPresetFolder();
    if (!createDirectoryChain(folder))
        return false;
    outPath = presetFilePath(folder, clean);

    // The rename below replaces whatever lies at its target, where a plain
    // overwrite would keep a link and stop at a read-only file. So a link
    // is followed to the file it names, and a read-only file is left alone.
    const std::string target = presetplatform::resolveLinks(outPath);
    if (presetplatform::isReadOnly(target))
        return false;
    const std::size_t separator = target.find_last_of(presetplatform::kPathSeparator);
    const std::string targetFolder = separator == std::string::npos ? std::string(".") : target.substr(0, separator);
    const std::string targetName = separator == std::string::npos ? target : target.substr(separator + 1);

    // Write the whole text beside the old file (in its folder, so that the
    // rename stays on one file system) and move it over only once it is
    // complete, so that no failure can cost the user the preset saved under
    // this name before.
    const std::string temporaryPath = joinPath(targetFolder, temporaryFileName(targetName));
    std::FILE* file = openFileUtf8(temporaryPath, "wb");
    if (file == nullptr)
        return false;
    if (!writeAndClose(file, serializePreset(clean, values)) || !presetplatform::replaceFile(temporaryPath, target)) {
        presetplatform::removeFile(temporaryPath);
        return false;
    }
    return true;
}

std::vector<UserPresetFile> listUserPresets()
{
    const std::string folder = userPresetFolder();
    std::vector<std::string> paths;
    for (const std::string& fileName : presetplatform::findPresetFileNames(folder))
        paths.push_back(joinPath(folder, fileName));

    std::vector<UserPresetFile> presets;
    std::string text;
    for (const std::string& path : paths) {
        // A fresh record for each file, so values from a failed parse cannot carry over into the
        // next preset.
        UserPresetFile record;
        if (!readWholeFile(path, text) || !parsePreset(text, record.name, record.values.data()))
            continue;
        if (record.name.empty()) {
            const std::size_t slash = path.find_last_of(presetplatform::kPathSeparator);
            const std::string last = path.substr(slash + 1);
            // "Kick.qmpreset" has 13 characters, and 13 - 9 keeps "Kick". The length test stops
            // the unsigned subtraction from wrapping on a shorter name.
            record.name = last.size() < kExtensionLength ? last : last.substr(0, last.size() - kExtensionLength);
        }
        record.path = path;
        presets.push_back(std::move(record));
    }
    std::sort(presets.begin(), presets.end(), nameComesFirst);
    return presets;
}

void openUserPresetFolder()
{
    const std::string folder = userPresetFolder();
    createDirectoryChain(folder);
    presetplatform::showFolder(folder);
}

bool readWholeFile(const std::string& path, std::string& out)
{
    std::FILE* file = openFileUtf8(path, "rb");
    if (file == nullptr)
        return false;
    // Cleared only after the open has succeeded, which leaves the caller's text untouched on
    // failure.
    out.clear();
    char buffer[kReadChunk];
    while (out.size() < kPresetFileReadLimit) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0)
            break;
        // The loop condition keeps this difference above zero. With a limit of 10000, for example,
        // full reads would append 4096, 4096 and then 1808 bytes.
        out.append(buffer, std::min(got, kPresetFileReadLimit - out.size()));
    }
    std::fclose(file);
    return true;
}

} // namespace kelvane
