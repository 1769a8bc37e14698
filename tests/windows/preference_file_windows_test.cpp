// The preference file on Windows. Its save: folders made on the way, the exact bytes through a
// temporary file, and on every failure the previous file untouched and no temporary file left.
// Its read: a regular file of bounded size only, whatever else stands in its place.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "host/errors.h"
#include "trayhold/preference_file.h"
#include "win_support.h"

namespace {

// Exercises saving and reading of the preference file against real folders, each made fresh so
// that no case sees another's leftovers. Save tests put a file, a folder or an open handle in the
// way, call the save, then compare both the file's bytes and the folder's list of names, so a
// stray temporary file shows up as an extra name. Read tests compare the returned optional, which
// is empty where the path holds nothing acceptable.
const std::string NEW_BYTES = "{\"checkUpdates\": true, \"lastCheck\": 1700000000.5}";
const std::string OLD_BYTES = "{\"checkUpdates\": false, \"lastCheck\": 0}";

// Has to match the name the save itself picks, or the stale-file and taken-name cases would put
// nothing in its way. The save runs inside this test process, so the process id is the same:
// process 4120 gives preferences.4120.tmp.
std::wstring temporary_name() {
    return L"preferences." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

// Returns a set, so comparisons don't depend on the order in which the file system lists names.
// Subfolders are listed by name but not entered.
std::set<std::wstring> names_in(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that doesn't exist gives an empty set rather than a failure. The case whose
    // configuration folder can't be made relies on this.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void write_bytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the length is checked, since a failing assertion returns at once and would
    // leave the file open with no sharing.
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

TEST(PreferenceFileWindows, CreatesMissingFoldersAndLeavesOnlyTheFile) {
    wintest::TempFolder root;
    const std::wstring folder = root.file(L"Local\\Tessaridge\\Norvane");
    trayhold::write_preference_file(folder + L"\\preferences.json", NEW_BYTES);
    EXPECT_EQ(wintest::read_file(folder + L"\\preferences.json"), NEW_BYTES);
    EXPECT_EQ(names_in(folder), (std::set<std::wstring>{L"preferences.json"}));

    // A second save into the existing folder replaces the file.
    trayhold::write_preference_file(folder + L"\\preferences.json", OLD_BYTES);
    // OLD_BYTES is 39 bytes and NEW_BYTES 49, so overwriting in place without truncating would
    // leave a 10-byte tail and fail here.
    EXPECT_EQ(wintest::read_file(folder + L"\\preferences.json"), OLD_BYTES);
    EXPECT_EQ(names_in(folder), (std::set<std::wstring>{L"preferences.json"}));
}

TEST(PreferenceFileWindows, AStaleTemporaryFileOfTheSameNameIsReplaced) {
    wintest::TempFolder folder;
    // Far longer than the 49 bytes saved next, so any remainder of the stale content would show in
    // the result.
    write_bytes(folder.file(temporary_name()), std::string(9000, 'x'));
    write_bytes(folder.file(L"preferences.json"), OLD_BYTES);
    trayhold::write_preference_file(folder.file(L"preferences.json"), NEW_BYTES);
    EXPECT_EQ(wintest::read_file(folder.file(L"preferences.json")), NEW_BYTES);
    EXPECT_EQ(names_in(folder.path()), (std::set<std::wstring>{L"preferences.json"}));
}

TEST(PreferenceFileWindows, AFailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
    struct Case {
        const char* what;
        // Prepares the folder (which holds the old preference file) and returns the path to
        // save to; whatever it returns must survive unchanged.
        std::function<std::wstring(const wintest::TempFolder&, HANDLE&)> arrange;
    };
    const Case cases[] = {
        {"the file is held open by another program without delete sharing",
         [](const wintest::TempFolder& f, HANDLE& held) {
             // Sharing reads and writes but not deletion leaves the file readable while blocking
             // its replacement. The handle goes out through held because it must stay open during
             // the save.
             held = CreateFileW(f.file(L"preferences.json").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
             return f.file(L"preferences.json");
         }},
        {"the preference file's name is taken by a folder",
         [](const wintest::TempFolder& f, HANDLE&) {
             // CreateDirectoryW makes one level at a time, so the parent comes first.
             CreateDirectoryW(f.file(L"taken").c_str(), nullptr);
             CreateDirectoryW(f.file(L"taken\\preferences.json").c_str(), nullptr);
             return f.file(L"taken\\preferences.json");
         }},
        {"the temporary file's name is taken by a folder",
         [](const wintest::TempFolder& f, HANDLE&) {
             CreateDirectoryW(f.file(temporary_name()).c_str(), nullptr);
             return f.file(L"preferences.json");
         }},
        {"the configuration folder cannot be made: a file has its parent's name",
         [](const wintest::TempFolder& f, HANDLE&) {
             write_bytes(f.file(L"Tessaridge"), "not a folder");
             return f.file(L"Tessaridge\\Norvane\\preferences.json");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::TempFolder folder;
        write_bytes(folder.file(L"preferences.json"), OLD_BYTES);
        // Stays invalid in the cases that hold nothing open, which tells the cleanup below whether
        // there is a handle to close.
        HANDLE held = INVALID_HANDLE_VALUE;
        const std::wstring target = c.arrange(folder, held);
        // Taken after arranging, so the obstacles themselves count as expected names and must also
        // survive the failed save.
        const std::set<std::wstring> before = names_in(folder.path());

        EXPECT_THROW(trayhold::write_preference_file(target, NEW_BYTES), host::OSError);

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(wintest::read_file(folder.file(L"preferences.json")), OLD_BYTES);
        EXPECT_EQ(names_in(folder.path()), before);
        const std::wstring target_folder = target.substr(0, target.find_last_of(L'\\'));
        // The listing above covers the top level only, so a nested target such as
        // taken\preferences.json needs its own look. When the target lies directly in the test
        // folder this is skipped: there, one case has a folder with the temporary name on purpose.
        if (target_folder != folder.path()) {
            EXPECT_EQ(names_in(target_folder).count(temporary_name()), 0u);
        }
    }
}

TEST(PreferenceFileWindows, ReadsOnlyARegularFileOfBoundedSize) {
    constexpr std::size_t limit = 1 << 20;  // far above any real preference file
    // Pads with trailing spaces to an exact length: for 1048576 bytes, 49 of content and 1048527
    // spaces. The size must not be below 49, or the unsigned subtraction wraps.
    auto padded = [](std::size_t size) {
        return NEW_BYTES + std::string(size - NEW_BYTES.size(), ' ');
    };
    struct Case {
        const char* what;
        std::function<void(const std::wstring& path)> arrange;
        // An empty optional means nothing was read, which differs from the empty string expected
        // for an empty file.
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"a plain file", [](const std::wstring& p) { write_bytes(p, NEW_BYTES); }, NEW_BYTES},
        {"an empty file", [](const std::wstring& p) { write_bytes(p, ""); }, ""},
        {"exactly the limit", [&](const std::wstring& p) { write_bytes(p, padded(limit)); },
         padded(limit)},
        {"one byte over the limit",
         [&](const std::wstring& p) { write_bytes(p, padded(limit + 1)); }, std::nullopt},
        {"no file", [](const std::wstring&) {}, std::nullopt},
        {"a folder in its place",
         [](const std::wstring& p) { CreateDirectoryW(p.c_str(), nullptr); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::TempFolder folder;
        const std::wstring path = folder.file(L"preferences.json");
        c.arrange(path);
        EXPECT_EQ(trayhold::read_preference_file(path), c.read);
    }
    // A file that another program holds open for writing is still read.
    wintest::TempFolder folder;
    const std::wstring path = folder.file(L"preferences.json");
    write_bytes(path, OLD_BYTES);
    // The open handle has write access, so a reader that didn't itself share writing would be
    // refused with a sharing violation.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(trayhold::read_preference_file(path), OLD_BYTES);
    CloseHandle(held);
}

}  // namespace
