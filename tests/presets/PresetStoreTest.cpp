// The user preset folder and its files, run in a folder of its own that
// APPDATA points at. The same tests run natively and, in the Windows build,
// under wine against the Win32 layer.
#include "PresetPlatform.hpp"
#include "PresetStore.hpp"
#include "PresetTestValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// Runs the preset store against real files: finding the folder, saving, listing, deleting and
// opening it for the user. The PresetStore fixture gives a test its own root folder, points
// APPDATA at it and keeps the expected preset path in folder; TearDown puts back the environment,
// the current directory and the write function, which are shared by the whole process. Tests
// prepare files with putFile or savePresetFile, call the store, and then compare raw bytes and
// folder entries, so that leftover temporary files are noticed too. Failure paths are forced by a
// write function that stops early, a file size limit, permissions and plain files that stand in
// the way.
constexpr char kSep = presetplatform::kPathSeparator;
// Presets that differ only in Mix, so a test that saves twice can tell from one value which
// version is on disk.
Values variant(float mix)
{
    Values v = defaults();
    v[kParamMix] = mix;
    return v;
}

// Reads the bytes as UTF-8 on both platforms, so a test's non-ASCII names and the store's strings
// lead to the same path.
fs::path u8(const std::string& utf8)
{
    return fs::u8path(utf8);
}

// Returns false for an unset variable and leaves value alone. On POSIX a variable set to nothing
// returns true with an empty string, which lets SetUp keep the two apart.
bool getEnv(const char* name, std::string& value)
{
#ifdef _WIN32
    // The wide call keeps characters that the current code page could not hold.
    const wchar_t* v = _wgetenv(utf8ToWide(name).c_str());
    if (v == nullptr)
        return false;
    value = wideToUtf8(v);
#else
    const char* v = std::getenv(name);
    if (v == nullptr)
        return false;
    value = v;
#endif
    return true;
}

// A null value removes the variable.
void setEnv(const char* name, const std::string* value)
{
#ifdef _WIN32
    // _wputenv_s removes a variable when given an empty string, so on Windows setting to empty and
    // removing are the same.
    _wputenv_s(utf8ToWide(name).c_str(), value != nullptr ? utf8ToWide(*value).c_str() : L"");
#else
    if (value != nullptr)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so comparisons with real content fail without a separate check.
std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held, but creates no folder; the parent must exist.
void writeBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Every entry of a folder, by UTF-8 name, sorted.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    // With the error code, a folder that is missing or cannot be opened gives an empty list
    // instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().u8string());
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of listUserPresets, so tests that compare this list check the sorting as well.
std::vector<std::string> listedNames()
{
    std::vector<std::string> names;
    for (const UserPresetFile& f : listUserPresets())
        names.push_back(f.name);
    return names;
}

// Gives each test an empty folder as APPDATA and restores the environment.
class PresetStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Made absolute because some tests change the current directory. In parameterised tests
        // the suite and test names contain slashes, which turn into nested folders.
        root = fs::absolute(u8(std::string("store-") + info->test_suite_name() + "-" + info->name()));
        std::error_code ec;
        // Clears what an aborted earlier run of the same test may have left.
        fs::remove_all(root, ec);
        fs::create_directories(root);
        // Must come before useAppData, which overwrites APPDATA. An unset variable is stored as
        // nullopt, so TearDown removes it again instead of setting it to an empty string.
        for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
            std::string value;
            savedEnvironment.emplace_back(name, getEnv(name, value) ? std::optional<std::string>(value) : std::nullopt);
        }
        useAppData(root.u8string());
        startDir = fs::current_path();
    }

    void TearDown() override
    {
        // Leaves root before deleting it; Windows does not remove a folder that is a process's
        // current directory.
        fs::current_path(startDir);
        for (const auto& [name, value] : savedEnvironment)
            setEnv(name, value ? &*value : nullptr);
        // Needed when a failed ASSERT left a test before its own reset; otherwise later tests
        // would save through the failing function.
        presetplatform::setWriteFunctionForTesting(nullptr);
#ifndef _WIN32
        ::chmod(presetsFolder().string().c_str(), 0755);
#endif
        // Cleaning up must not throw, so errors from the removal are dropped.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Builds the expected path by hand instead of asking userPresetFolder, so the tests compare
    // two independent results. It creates nothing on disk.
    void useAppData(const std::string& appData)
    {
        setEnv("APPDATA", &appData);
        folder = appData + kSep + "vornap" + kSep + "KELVANE VZ" + kSep + "Presets";
    }

    fs::path presetsFolder() const { return u8(folder); }
    fs::path presetFile(const std::string& fileName) const { return u8(folder + kSep + fileName); }

    void makeFolder() const { fs::create_directories(presetsFolder()); }

    // Puts a file into the folder without the store, for names and contents that a save would not
    // write. Only the preset folder itself is created, so a fileName with a separator needs its
    // subfolder made first.
    void putFile(const std::string& fileName, const std::string& bytes) const
    {
        makeFolder();
        writeBytes(presetFile(fileName), bytes);
    }

    fs::path root;
    fs::path startDir;
    // The preset folder in UTF-8, without a separator at the end.
    std::string folder;
    // The name pointers refer to string literals and so stay valid until TearDown.
    std::vector<std::pair<const char*, std::optional<std::string>>> savedEnvironment;
};

// --- The folder ---------------------------------------------------------------

TEST_F(PresetStore, FolderLiesBelowAppDataAndIsNotCreatedByAsking)
{
    EXPECT_EQ(userPresetFolder(), folder);
    // "vornap", "KELVANE VZ" and "Presets" with a separator before each: 7 + 11 + 8 = 26 bytes.
    EXPECT_EQ(userPresetFolder().substr(root.u8string().size()).size(), 26u);
    EXPECT_FALSE(fs::exists(u8(root.u8string() + kSep + "vornap")));
}

TEST_F(PresetStore, FolderFollowsAnAppDataWithNonAsciiCharacters)
{
    // The folder name mixes two- and three-byte UTF-8 characters with a blank.
    const std::string appData = root.u8string() + kSep + "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";
    fs::create_directories(u8(appData));
    useAppData(appData);
    EXPECT_EQ(userPresetFolder(), folder);
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", defaults().data(), path));
    EXPECT_TRUE(fs::exists(presetFile("Kick.qmpreset")));
    EXPECT_EQ(listedNames(), std::vector<std::string>{"Kick"});
}

TEST_F(PresetStore, WithoutAppDataTheFolderIsBelowTheCurrentDirectory)
{
    setEnv("APPDATA", nullptr);
#ifndef _WIN32
    // On POSIX these two would be used before the current directory, so they have to go as well.
    setEnv("XDG_CONFIG_HOME", nullptr);
    setEnv("HOME", nullptr);
#endif
    // Makes the relative folder land inside root, where TearDown removes it.
    fs::current_path(root);
    const std::string expected = std::string(".") + kSep + "vornap" + kSep + "KELVANE VZ" + kSep + "Presets";
    EXPECT_EQ(userPresetFolder(), expected);

    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", defaults().data(), path));
    // The path handed back stays relative, just like the folder.
    EXPECT_EQ(path, expected + kSep + "Kick.qmpreset");
    EXPECT_TRUE(fs::is_regular_file(root / "vornap" / "KELVANE VZ" / "Presets" / "Kick.qmpreset"));
}

#ifndef _WIN32
TEST_F(PresetStore, WithoutAppDataPosixUsesTheXdgConfigurationFolder)
{
    setEnv("APPDATA", nullptr);
    const std::string config = root.string() + "/config";
    const std::string home = root.string() + "/home";
    // Without a leading slash; such a value must fall through to HOME, as if the variable were not
    // set.
    const std::string relative = "relative/config";
    const std::string empty;
    const std::string tail = "/vornap/KELVANE VZ/Presets";

    setEnv("XDG_CONFIG_HOME", &config);
    setEnv("HOME", &home);
    EXPECT_EQ(userPresetFolder(), config + tail);
    setEnv("XDG_CONFIG_HOME", &relative);
    EXPECT_EQ(userPresetFolder(), home + "/.config" + tail) << "a relative XDG path is ignored";
    setEnv("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(userPresetFolder(), home + "/.config" + tail);
    setEnv("APPDATA", &empty);
    EXPECT_EQ(userPresetFolder(), home + "/.config" + tail) << "an empty APPDATA counts as not set";
}
#endif

TEST_F(PresetStore, DirectoryChainCreatesEveryMissingFolderOutsideIn)
{
    // None of the four levels exists yet, and they include a blank and a non-ASCII name.
    const std::string deep = root.u8string() + kSep + "a" + kSep + "b b" + kSep + "\xC3\xA9" + kSep + "d";
    EXPECT_TRUE(createDirectoryChain(deep));
    EXPECT_TRUE(fs::is_directory(u8(deep)));
    EXPECT_TRUE(createDirectoryChain(deep)) << "an existing chain passes";
}

TEST_F(PresetStore, DirectoryChainPassesAPlainFileAtTheEndButNotInTheMiddle)
{
    writeBytes(root / "plain", "x");
    // An existing entry at the end is accepted whatever its kind, so a true result does not prove
    // that the path is a folder. The save that finds a plain file in place of Presets fails only
    // later for this reason.
    EXPECT_TRUE(createDirectoryChain(root.u8string() + kSep + "plain"));
    EXPECT_FALSE(createDirectoryChain(root.u8string() + kSep + "plain" + kSep + "sub"));
    EXPECT_EQ(readBytes(root / "plain"), "x");
}

// --- Saving ---------------------------------------------------------------------

TEST_F(PresetStore, SaveCreatesTheFolderAndWritesTheSanitisedNameAndValues)
{
    // The name is sanitised for the file name and for the name line alike, so the bytes equal
    // those of serializePreset called with the clean name.
    const Values v = variant(33.3333f);
    std::string path = "unchanged";
    // "unchanged" has to be replaced by the path of the written file.
    ASSERT_TRUE(savePresetFile("  My/Preset. ", v.data(), path));
    EXPECT_EQ(path, folder + kSep + "MyPreset.qmpreset");
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"MyPreset.qmpreset"});
    EXPECT_EQ(readBytes(presetFile("MyPreset.qmpreset")), serializePreset("MyPreset", v.data()));
    EXPECT_NE(readBytes(presetFile("MyPreset.qmpreset")).find("\nname=MyPreset\n"), std::string::npos);
}

TEST_F(PresetStore, SavingAgainUnderTheSameNameReplacesTheFile)
{
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), path));
    ASSERT_TRUE(savePresetFile("Kick", variant(20.0f).data(), path));
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"});
    const std::vector<UserPresetFile> list = listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].values[kParamMix], 20.0f);
}

TEST_F(PresetStore, SavingUnderANameDifferingOnlyInCaseReplacesThatPreset)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), first));
    // Only the letter case differs, so this must find Kick.qmpreset and write there, also on a
    // file system that would keep both names apart.
    ASSERT_TRUE(savePresetFile("kick", variant(20.0f).data(), second));
    // The file keeps the spelling it was stored under.
    EXPECT_EQ(second, first);
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"});
    const std::vector<UserPresetFile> list = listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    // The new spelling lives in the name line only: the listing shows "kick" although the file is
    // still called Kick.qmpreset.
    EXPECT_EQ(list[0].name, "kick");
    EXPECT_EQ(list[0].values[kParamMix], 20.0f);
}

TEST_F(PresetStore, SaveRefusesANameThatSanitisesToNothing)
{
    std::string path = "unchanged";
    // Refused before anything else happens: path keeps its old content and not even the outer
    // folder is made.
    EXPECT_FALSE(savePresetFile(" ./. ", defaults().data(), path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(fs::exists(root / "vornap"));
}

TEST_F(PresetStore, SaveFailsWithoutAPathWhenTheFolderCannotBeCreated)
{
    writeBytes(root / "file", "not a folder");
    // APPDATA now names a plain file, so no folder can be created below it.
    useAppData(root.u8string() + kSep + "file");
    std::string path = "unchanged";
    EXPECT_FALSE(savePresetFile("Kick", defaults().data(), path));
    // The path is set only once the folder is there; a save that fails later, at the open or the
    // write, does report it.
    EXPECT_EQ(path, "unchanged");
}

TEST_F(PresetStore, APlainFileWherePresetsShouldBeFailsTheSaveAtTheOpen)
{
    fs::create_directories(u8(root.u8string() + kSep + "vornap" + kSep + "KELVANE VZ"));
    // The parents exist and Presets is a file, which createDirectoryChain lets pass; the error
    // comes when a file below it is opened.
    writeBytes(presetsFolder(), "in the way");
    std::string path = "unchanged";
    EXPECT_FALSE(savePresetFile("Kick", defaults().data(), path));
    // Unlike in the test before, the target path was already known when the save failed.
    EXPECT_EQ(path, folder + kSep + "Kick.qmpreset");
    EXPECT_EQ(readBytes(presetsFolder()), "in the way");
    EXPECT_EQ(entries(presetsFolder().parent_path()), std::vector<std::string>{"Presets"});
}

// A write that stops half-way, as on a full disk.
std::size_t writeHalf(const void* data, std::size_t size, std::size_t count, std::FILE* file)
{
    // Really writes the first half and returns fewer items than asked for, which is how fwrite
    // reports a short write. The save has to notice the count and remove the partial file.
    return std::fwrite(data, size, count / 2, file);
}

// Holds only if the new text goes to another file first and replaces the preset after a complete
// write; writing straight into Kick.qmpreset would already have destroyed the old content.
TEST_F(PresetStore, AFailedWriteLeavesThePreviousPresetByteForByte)
{
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), path));
    const std::string before = readBytes(presetFile("Kick.qmpreset"));

    presetplatform::setWriteFunctionForTesting(&writeHalf);
    std::string failedPath;
    EXPECT_FALSE(savePresetFile("Kick", variant(20.0f).data(), failedPath));
    // Reset right after the call, so nothing later in the test writes through writeHalf.
    presetplatform::setWriteFunctionForTesting(nullptr);

    // A failed write still names the file it was meant for.
    EXPECT_EQ(failedPath, path);
    EXPECT_EQ(readBytes(presetFile("Kick.qmpreset")), before);
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"}) << "no temporary file stays";
}

TEST_F(PresetStore, AFailedFirstSaveLeavesNoFileBehind)
{
    presetplatform::setWriteFunctionForTesting(&writeHalf);
    std::string path;
    EXPECT_FALSE(savePresetFile("Kick", defaults().data(), path));
    presetplatform::setWriteFunctionForTesting(nullptr);
    EXPECT_EQ(path, folder + kSep + "Kick.qmpreset");
    // Neither a partial preset nor a temporary file remains, though the folder created for the
    // save may stay.
    EXPECT_TRUE(entries(presetsFolder()).empty());
    EXPECT_TRUE(listUserPresets().empty());
}

#ifndef _WIN32
// A real write error from the system: the file size limit makes the write
// fail with EFBIG, for root too.
TEST_F(PresetStore, AFileSizeLimitHitLeavesThePreviousPresetByteForByte)
{
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), path));
    const std::string before = readBytes(presetFile("Kick.qmpreset"));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // without special rights.
    rlimit small = old;
    // 100 bytes are fewer than the 34 parameter lines take, so the write is certain to hit the
    // limit.
    small.rlim_cur = 100;
    // SIGXFSZ ends the process by default. It must be ignored before the limit is lowered, so that
    // the write returns an error instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept in a variable and checked after the limit is restored, because the limit applies to the
    // whole process, including any log file the test run writes.
    const bool ok = savePresetFile("Kick", variant(20.0f).data(), path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readBytes(presetFile("Kick.qmpreset")), before);
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"});
}

TEST_F(PresetStore, AReadOnlyFolderFailsTheSaveAndKeepsThePreviousPreset)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the write-failure tests cover this path";
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), path));
    const std::string before = readBytes(presetFile("Kick.qmpreset"));
    // Without write permission on the folder no file can be created or renamed in it, even though
    // Kick.qmpreset itself is still writable.
    ASSERT_EQ(::chmod(presetsFolder().c_str(), 0555), 0);
    EXPECT_FALSE(savePresetFile("Kick", variant(20.0f).data(), path));
    ::chmod(presetsFolder().c_str(), 0755);
    EXPECT_EQ(readBytes(presetFile("Kick.qmpreset")), before);
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"});
}
#endif

// --- What a save writes over ------------------------------------------------------

struct ExistingFileCase {
    const char* typed;
    bool exists;
};

class ExistingPresetFile : public PresetStore, public ::testing::WithParamInterface<ExistingFileCase> {};

// The file a save would write is found by the typed name as the file system
// resolves it, whatever the name lines in the folder say.
TEST_P(ExistingPresetFile, IsFoundAsTheFileSystemResolvesTheName)
{
    // File name and name line differ on purpose: "Foo" must be found and "Bar" must not.
    putFile("Foo.qmpreset", "name=Bar\nmix=10000\n");
    putFile("CAF\xC3\x89.qmpreset", "name=CAF\xC3\x89\nmix=10000\n");
    // Carries the preset extension but is a folder, so "Dir" must not count as an existing preset.
    fs::create_directories(presetFile("Dir.qmpreset"));
    EXPECT_EQ(presetFileExists(GetParam().typed), GetParam().exists) << GetParam().typed;
}

#ifdef _WIN32
// Whether é finds a file spelled with É. Windows compares names without regard to case beyond
// ASCII too; elsewhere only ASCII letters are folded.
constexpr bool kFileSystemFoldsBeyondAscii = true;
#else
constexpr bool kFileSystemFoldsBeyondAscii = false;
#endif

// "  Fo/o. " is cleaned to "Foo" before the lookup, so the question and the later save speak of
// the same file. An empty name matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, ExistingPresetFile,
    ::testing::Values(ExistingFileCase{"Foo", true}, ExistingFileCase{"fOO", true},
                      ExistingFileCase{"  Fo/o. ", true},                   // sanitised as the save does
                      ExistingFileCase{"Bar", false},                       // only its name line says Bar
                      ExistingFileCase{"Fo", false}, ExistingFileCase{"", false},
                      ExistingFileCase{"Dir", false},                       // a folder is no preset
                      ExistingFileCase{"CAF\xC3\x89", true},
                      ExistingFileCase{"caf\xC3\xA9", kFileSystemFoldsBeyondAscii}));

TEST_F(PresetStore, ExistingFileIsNotFoundWithoutAFolder)
{
    EXPECT_FALSE(presetFileExists("Kick"));
    EXPECT_FALSE(fs::exists(root / "vornap")) << "asking creates nothing";
}

// A read-only preset is not replaced: the mark counts for every user, also
// for one whom the system would let write it.
TEST_F(PresetStore, AReadOnlyPresetIsNotReplaced)
{
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(10.0f).data(), path));
    const std::string before = readBytes(presetFile("Kick.qmpreset"));
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(presetFile("Kick.qmpreset"), readOnly);
    // The result and the permissions are stored first and checked after the file is writable
    // again, so a failed check cannot leave a read-only file that gets in the way of the clean-up.
    const bool saved = savePresetFile("kick", variant(20.0f).data(), path);
    // Read before write permission is added back; a save that cleared the mark and then failed
    // would show here.
    const fs::perms after = fs::status(presetFile("Kick.qmpreset")).permissions();
    fs::permissions(presetFile("Kick.qmpreset"), fs::perms::owner_write, fs::perm_options::add);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(presetFile("Kick.qmpreset")), before);
    EXPECT_EQ(after & fs::perms::all, readOnly);
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"}) << "no temporary file stays";
}

#ifndef _WIN32
// A preset that is a symbolic link (here a relative link to a relative link)
// is saved into the file at the end of the links, which stay links.
TEST_F(PresetStore, ALinkedPresetIsSavedWhereTheLinkPoints)
{
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    writeBytes(elsewhere / "Real.qmpreset", serializePreset("Kick", variant(10.0f).data()));
    // A relative link is resolved from the folder it lies in, here elsewhere, and not from the
    // current directory.
    fs::create_symlink("Real.qmpreset", elsewhere / "Link.qmpreset");
    makeFolder();
    // Three levels up from Presets lead past "KELVANE VZ" and "vornap" to root. A save that
    // resolved this against any other folder would miss the target.
    fs::create_symlink("../../../elsewhere/Link.qmpreset", presetFile("Kick.qmpreset"));

    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", variant(20.0f).data(), path));
    // The caller gets the path of the link in the preset folder, not that of the file behind it.
    EXPECT_EQ(path, folder + kSep + "Kick.qmpreset");
    EXPECT_TRUE(fs::is_symlink(presetFile("Kick.qmpreset")));
    EXPECT_TRUE(fs::is_symlink(elsewhere / "Link.qmpreset"));
    EXPECT_EQ(readBytes(elsewhere / "Real.qmpreset"), serializePreset("Kick", variant(20.0f).data()));
    // The temporary file must be gone from the target's folder as well as from the preset folder.
    EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{"Link.qmpreset", "Real.qmpreset"}));
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{"Kick.qmpreset"});

    // A read-only file at the end of the links is not replaced either.
    fs::permissions(elsewhere / "Real.qmpreset", fs::perms::owner_read);
    EXPECT_FALSE(savePresetFile("Kick", variant(30.0f).data(), path));
    EXPECT_EQ(readBytes(elsewhere / "Real.qmpreset"), serializePreset("Kick", variant(20.0f).data()));
    EXPECT_TRUE(fs::is_symlink(presetFile("Kick.qmpreset")));
}
#endif

// --- Names beyond ASCII -----------------------------------------------------------

class NonAsciiName : public PresetStore, public ::testing::WithParamInterface<const char*> {};

TEST_P(NonAsciiName, RoundTripsThroughSaveListAndDelete)
{
    const std::string name = GetParam();
    std::string path;
    ASSERT_TRUE(savePresetFile(name, variant(55.0f).data(), path));
    EXPECT_EQ(path, folder + kSep + name + ".qmpreset");
    // Read back through the file system, so a name garbled on its way through another encoding
    // fails here even if the store can still find its own file.
    EXPECT_EQ(entries(presetsFolder()), std::vector<std::string>{name + ".qmpreset"}) << "the file's name on disk";

    const std::vector<UserPresetFile> list = listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, name);
    EXPECT_EQ(list[0].path, path);
    EXPECT_EQ(list[0].values[kParamMix], 55.0f);

    // Uses the path from the listing, which shows that it can be passed to the delete as it is.
    EXPECT_TRUE(deletePresetFile(list[0].path));
    EXPECT_TRUE(entries(presetsFolder()).empty());
    EXPECT_TRUE(listUserPresets().empty());
}

// Characters of two, three and four UTF-8 bytes; the last one needs two UTF-16 units on Windows.
INSTANTIATE_TEST_SUITE_P(Names, NonAsciiName,
                         ::testing::Values("Caf\xC3\xA9 Punch",         // é
                                           "5 \xE2\x82\xAC Bus",        // €
                                           "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
                                           "Kick \xF0\x9F\xA5\x81"));   // 🥁, outside the BMP

// --- Listing ----------------------------------------------------------------------

TEST_F(PresetStore, AMissingOrEmptyFolderListsNothing)
{
    EXPECT_TRUE(listUserPresets().empty());
    makeFolder();
    EXPECT_TRUE(listUserPresets().empty());
}

// The names in the order their files are written, and the order the listing must return.
struct OrderCase {
    std::vector<std::string> names;
    std::vector<std::string> listed;
};

class ListingOrder : public PresetStore, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ListingOrder, SortsByAsciiLowerCasedBytes)
{
    int n = 0;
    // The files are numbered in writing order, so a listing sorted by file name instead of preset
    // name would fail.
    for (const std::string& name : GetParam().names)
        putFile("file" + std::to_string(n++) + ".qmpreset", "name=" + name + "\nmix=10000\n");
    EXPECT_EQ(listedNames(), GetParam().listed);
}

// Bytes are compared, not numbers or alphabets: "A10" comes before "A9" since '1' is below '9',
// and É starts with 0xC3, above 'z'. "Zed" sorts as "zed" after "[a" and "_x"; with a capital Z
// (0x5A) it would come before '[' (0x5B).
INSTANTIATE_TEST_SUITE_P(
    Examples, ListingOrder,
    ::testing::Values(OrderCase{{"Zed", "beta 2", "alpha", "Beta"}, {"alpha", "Beta", "beta 2", "Zed"}},
                      OrderCase{{"A9", "A10"}, {"A10", "A9"}},
                      OrderCase{{"\xC3\x89mile", "zebra"}, {"zebra", "\xC3\x89mile"}},
                      OrderCase{{"_x", "Zed", "[a"}, {"[a", "_x", "Zed"}}));

TEST_F(PresetStore, SameNamesAndNamesDifferingInCaseAreAllListed)
{
    putFile("a.qmpreset", "name=Kick\nmix=10000\n");
    putFile("b.qmpreset", "name=Kick\nmix=20000\n");
    putFile("c.qmpreset", "name=KICK\nmix=30000\n");
    std::vector<std::string> names = listedNames();
    // The three names are equal once lower-cased, so their order is left open and the test sorts
    // them itself. By bytes "KICK" comes first, as 'I' is below 'i'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KICK", "Kick", "Kick"}));
}

TEST_F(PresetStore, ListingRecordsPathNameAndClampedValues)
{
    // One accepted line is enough for the file to be listed: lo_level reads 50 and is clamped to
    // 18, while the xlow line has no digit and leaves the default.
    putFile("one.qmpreset", "# KELVANE VZ preset\nname=  One .\nlo_level=500000\nxlow=abc\n");
    const std::vector<UserPresetFile> list = listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "One");
    EXPECT_EQ(list[0].path, folder + kSep + "one.qmpreset");
    Values expected = defaults();
    expected[kParamLoLevel] = 18.0f;
    EXPECT_EQ(list[0].values, expected);
}

// Covers a missing name line, an empty one and one that sanitises to nothing; in these cases the
// file name without its extension takes over.
TEST_F(PresetStore, FilesWithoutAUsableNameAreListedUnderTheirStem)
{
    putFile("Kick 01.qmpreset", "mix=10000\n");
    putFile("Snare.qmpreset", "name=\nmix=10000\n");
    putFile("Slash.qmpreset", "name=/\nmix=10000\n");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Kick 01", "Slash", "Snare"}));
}

TEST_F(PresetStore, FilesThatHoldNoParameterAndOtherEntriesAreLeftOut)
{
    putFile("Good.qmpreset", "name=Good\nmix=10000\n");
    putFile("Empty.qmpreset", "");
    putFile("NameOnly.qmpreset", "# KELVANE VZ preset\nname=NameOnly\n");
    putFile("Comments.qmpreset", "# mix=10000\n");
    putFile("Other.txt", "name=Other\nmix=10000\n");
    // Has the form of a leftover temporary file: the preset extension occurs in the name but does
    // not end it.
    putFile("Good.qmpreset.1234-1.tmp", "name=Temp\nmix=10000\n");
    // The folder must exist before the next line, as putFile creates only the preset folder.
    // Neither it nor the preset inside may appear, so the listing does not descend.
    fs::create_directories(presetFile("Folder.qmpreset"));
    putFile("Folder.qmpreset" + std::string(1, kSep) + "Inner.qmpreset", "name=Inner\nmix=10000\n");
    EXPECT_EQ(listedNames(), std::vector<std::string>{"Good"});
}

#ifndef _WIN32
// A pipe named like a preset would block the listing's read for good.
TEST_F(PresetStore, APipeNamedLikeAPresetIsLeftOut)
{
    putFile("Good.qmpreset", "name=Good\nmix=10000\n");
    // Opening a pipe for reading waits until someone opens it for writing, so the entry's type has
    // to be checked before the open.
    ASSERT_EQ(::mkfifo(presetFile("Pipe.qmpreset").c_str(), 0600), 0);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"Good"});
}
#endif

TEST_F(PresetStore, TheExtensionMatchesWithoutRegardToLetterCase)
{
    putFile("Upper.QMPRESET", "name=Upper\nmix=10000\n");
    putFile("Mixed.QmPreset", "mix=10000\n");
    // Mixed.QmPreset has no name line, so its stem must also be cut correctly when the extension
    // is in another case.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Mixed", "Upper"}));
}

TEST_F(PresetStore, OnlyTheFirst65536BytesOfAFileAreRead)
{
    // A file of exactly the limit is read whole, its last line included.
    const std::string tail = "mix=420000\n";
    std::string exact = "name=Exact\n#";
    // The comment line is padded to fit: 12 bytes of start, 65512 of filler, one line feed and 11
    // of tail make 65536.
    exact += std::string(kPresetFileReadLimit - exact.size() - tail.size() - 1, 'x') + "\n" + tail;
    ASSERT_EQ(exact.size(), kPresetFileReadLimit);
    putFile("Exact.qmpreset", exact);

    // In a longer file the limit cuts a line, which is read as far as it goes.
    std::string cut = "name=Cut\n#";
    // 10 bytes of start, 65517 of filler, one line feed and the 8 bytes "mix=1234" fill the limit,
    // so the cut falls between 1234 and 56789. The string is split at that point.
    cut += std::string(kPresetFileReadLimit - cut.size() - 1 - 8, 'x') + "\nmix=1234" + "56789\nlo_level=10000\n";
    putFile("Cut.qmpreset", cut);

    std::string bytes = "left alone";
    ASSERT_TRUE(readWholeFile(folder + kSep + "Exact.qmpreset", bytes));
    EXPECT_EQ(bytes, exact);
    ASSERT_TRUE(readWholeFile(folder + kSep + "Cut.qmpreset", bytes));
    EXPECT_EQ(bytes, cut.substr(0, kPresetFileReadLimit));

    const std::vector<UserPresetFile> list = listUserPresets();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Cut");
    // The cut line loads as 0.1234; the whole number would be 12345.6789 and end up at the maximum
    // of 100. The product is formed in double and then narrowed, so the comparison can be exact.
    EXPECT_EQ(list[0].values[kParamMix], static_cast<float>(1234 * 0.0001));
    EXPECT_EQ(list[0].values[kParamLoLevel], 0.0f) << "the line after the limit is not read";
    EXPECT_EQ(list[1].name, "Exact");
    EXPECT_EQ(list[1].values[kParamMix], 42.0f);
}

TEST_F(PresetStore, ReadingAMissingFileFailsAndLeavesTheBuffer)
{
    std::string bytes = "left alone";
    EXPECT_FALSE(readWholeFile(folder + kSep + "missing.qmpreset", bytes));
    // The buffer is assigned only after a successful read, so a caller keeps what it had.
    EXPECT_EQ(bytes, "left alone");
}

// --- Deleting ---------------------------------------------------------------------

TEST_F(PresetStore, DeleteRemovesTheFileAndFailsForAMissingOne)
{
    std::string path;
    ASSERT_TRUE(savePresetFile("Kick", defaults().data(), path));
    EXPECT_TRUE(deletePresetFile(path));
    EXPECT_FALSE(fs::exists(presetFile("Kick.qmpreset")));
    EXPECT_FALSE(deletePresetFile(path)) << "already gone";
    // An empty path is refused like a missing file.
    EXPECT_FALSE(deletePresetFile(""));
    // The folder is empty, so a call such as POSIX remove() would delete it; the store has to
    // refuse it by its type.
    fs::create_directories(presetFile("Dir.qmpreset"));
    EXPECT_FALSE(deletePresetFile(folder + kSep + "Dir.qmpreset")) << "a folder is not deleted";
}

#ifdef _WIN32
TEST(Utf16Conversion, RoundTripsAndReplacesIllFormedInput)
{
    EXPECT_EQ(utf8ToWide(""), L"");
    EXPECT_EQ(wideToUtf8(L""), "");
    const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\xA5\x81";
    const std::wstring wide = utf8ToWide(text);
    // The drum, U+1F941, lies above 0xFFFF and becomes the surrogate pair D83E DD41.
    EXPECT_EQ(wide, std::wstring(L"Caf\u00E9 \u20AC \u65E5 \xD83E\xDD41"));
    EXPECT_EQ(wideToUtf8(wide), text);
    // A lead byte with nothing after it becomes U+FFFD, and the text before it is kept.
    EXPECT_EQ(utf8ToWide("a\xC3"), std::wstring(L"a\uFFFD"));
    EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)).size(), 3u) << "the explicit length keeps inner NULs";
}
#endif

// --- Showing the folder -------------------------------------------------------------

#ifndef _WIN32
// A stand-in xdg-open on PATH records its arguments, so nothing is launched.
TEST_F(PresetStore, ShowingTheFolderCreatesItAndPassesItAsOneArgument)
{
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path record = root / "args.txt";
    // The script writes one line per argument, so a folder split at the blank in "KELVANE VZ"
    // would give two lines. It writes to a .part file and renames it at the end, so args.txt is
    // complete as soon as it exists.
    writeBytes(bin / "xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + ".part'\n"
               "mv '" + record.string() + ".part' '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string oldPath;
    const bool hadPath = getEnv("PATH", oldPath);
    const std::string path = bin.string() + ":/usr/bin:/bin";
    setEnv("PATH", &path);

    openUserPresetFolder();
    setEnv("PATH", hadPath ? &oldPath : nullptr);

    EXPECT_TRUE(fs::is_directory(presetsFolder()));
    // The script may still be running when the call returns, so the test waits up to 500 × 10 ms,
    // or five seconds. If the record never appears, readBytes returns an empty string and the
    // comparison fails.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readBytes(record), folder + "\n");
}
#endif

} // namespace
} // namespace kelvane
