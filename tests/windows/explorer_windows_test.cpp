/*
 * Tests the entries that Norvane adds to the Explorer context menus: the list that
 * explorer_commands computes, and what set_explorer_entries writes to and deletes from the
 * registry. The fixture tests work on the real registry of the current user, so they must not run
 * in parallel with each other, and verb keys that existed before are gone afterwards. Removal goes
 * by the executable path: entries written for another path stay.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/errors.h"
#include "norvane_app/app/explorer.h"
#include "win_support.h"

namespace {

using app::explorer_commands;
using app::set_explorer_entries;

const std::wstring EXE = L"C:\\Program Files\\Norvane\\Norvane.exe";
const std::wstring ROOT = L"Software\\Classes\\";

// The order must match explorer_commands: five file types, then the desktop background at index 5.
// Tests rely on these positions for texts, for MultiSelectModel and for what a stopped removal has
// already deleted.
const std::vector<std::wstring> VERB_KEYS = {
    ROOT + L"SystemFileAssociations\\.png\\shell\\Tessaridge.Norvane.Scan",
    ROOT + L"SystemFileAssociations\\.jpg\\shell\\Tessaridge.Norvane.Scan",
    ROOT + L"SystemFileAssociations\\.jpeg\\shell\\Tessaridge.Norvane.Scan",
    ROOT + L"SystemFileAssociations\\.bmp\\shell\\Tessaridge.Norvane.Scan",
    ROOT + L"SystemFileAssociations\\.webp\\shell\\Tessaridge.Norvane.Scan",
    ROOT + L"DesktopBackground\\shell\\Tessaridge.Norvane.Scan",
};

// A REG_SZ value, or nothing when the key or value is missing; an empty name is the default.
std::optional<std::wstring> value(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[1024];
    // RegGetValueW counts in bytes, not characters, so this is the size of the whole array. It
    // also ends the string with a null, which the conversion below needs.
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

// Every test starts and ends without any of the six verb keys in the user's registry.
class ExplorerEntries : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // RegDeleteTreeW deletes a key with its subkeys. For a missing key it returns an error code,
    // ignored here, so clearing twice does no harm. The "shell" keys above are left.
    static void clear() {
        for (const auto& key : VERB_KEYS) RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }

    // Counts the notifications. set passes a callback that raises it, so a test can tell whether a
    // call got as far as notifying.
    int notified = 0;
    void set(bool enabled, const std::wstring& exe) {
        set_explorer_entries(enabled, exe, [this] { ++notified; });
    }
};

TEST(ExplorerCommands, SixEntriesInOrderWithTheirTextsAndCommandLines) {
    auto entries = explorer_commands(EXE);
    // Fatal on failure, because the checks below index both lists up to 5.
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].first, VERB_KEYS[i]);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].second.menu_text, L"Scan with Norvane");
        EXPECT_EQ(entries[i].second.command_line,
                  L"\"C:\\Program Files\\Norvane\\Norvane.exe\" --image \"%1\"");
    }
    EXPECT_EQ(entries[5].second.menu_text, L"Crop screen with Norvane");
    EXPECT_EQ(entries[5].second.command_line,
              L"\"C:\\Program Files\\Norvane\\Norvane.exe\" --crop");
}

TEST_F(ExplorerEntries, EnablingWritesTheSixVerbKeysWithTheirValues) {
    set(true, EXE);
    EXPECT_EQ(notified, 1);
    auto entries = explorer_commands(EXE);
    for (std::size_t i = 0; i < VERB_KEYS.size(); ++i) {
        const auto& key = VERB_KEYS[i];
        // The keys are plain ASCII, so turning each wide character into a char loses nothing.
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        EXPECT_EQ(value(key, L""), entries[i].second.menu_text);
        EXPECT_EQ(value(key, L"Icon"), L"\"C:\\Program Files\\Norvane\\Norvane.exe\",0");
        EXPECT_EQ(value(key + L"\\command", L""), entries[i].second.command_line);
        // Only the file types carry the single-selection model.
        EXPECT_EQ(value(key, L"MultiSelectModel"),
                  i < 5 ? std::optional<std::wstring>(L"Single") : std::nullopt);
    }
    set(true, EXE);  // writing again changes nothing
    EXPECT_EQ(value(VERB_KEYS[0], L""), L"Scan with Norvane");
    EXPECT_EQ(notified, 2);
}

TEST_F(ExplorerEntries, RemovingByTheSamePathOrOneDifferingInCaseDeletesOnlyTheVerbKeys) {
    const std::wstring paths[] = {EXE, L"c:\\PROGRAM FILES\\norvane\\NORVANE.EXE"};
    for (const auto& remover : paths) {
        set(true, EXE);
        set(false, remover);
        for (const auto& key : VERB_KEYS) {
            EXPECT_FALSE(wintest::key_exists(key + L"\\command"));
            EXPECT_FALSE(wintest::key_exists(key));
            // Cutting at the last backslash turns a path ending in
            // "\.png\shell\Tessaridge.Norvane.Scan" into one ending in "\.png\shell".
            EXPECT_TRUE(
                wintest::key_exists(key.substr(0, key.rfind(L'\\'))));  // the "shell" key stays
        }
    }
    // Two rounds, each with one write and one removal.
    EXPECT_EQ(notified, 4);
}

TEST_F(ExplorerEntries, CaseFoldingReachesBeyondAscii) {
    // The two spellings differ in U+00C4 and U+00E4. Folding only A to Z would take them for
    // different paths and leave the keys in place.
    const std::wstring exe = L"C:\\Programme\\\u00c4rger\\Norvane.exe";  // Ärger
    set(true, exe);
    set(false, L"C:\\Programme\\\u00e4RGER\\Norvane.exe");  // äRGER
    for (const auto& key : VERB_KEYS) EXPECT_FALSE(wintest::key_exists(key));
}

TEST_F(ExplorerEntries, EntriesOfAnotherPathStay) {
    set(true, L"D:\\Other\\Norvane.exe");
    set(false, EXE);
    // The removal notifies as well, although it found nothing of its own to delete.
    EXPECT_EQ(notified, 2);
    for (const auto& key : VERB_KEYS) EXPECT_TRUE(wintest::key_exists(key + L"\\command"));
    EXPECT_EQ(value(VERB_KEYS[5] + L"\\command", L""), L"\"D:\\Other\\Norvane.exe\" --crop");
}

TEST_F(ExplorerEntries, RemovingWhenNothingWasWrittenChangesNothingAndStillNotifies) {
    EXPECT_NO_THROW(set(false, EXE));
    EXPECT_EQ(notified, 1);
    for (const auto& key : VERB_KEYS) EXPECT_FALSE(wintest::key_exists(key));
}

TEST_F(ExplorerEntries, VerbKeyWithAnotherSubkeyStopsTheRemovalWithoutNotifying) {
    set(true, EXE);
    // Enabling has already counted one notification; from 0 the check below covers the removal
    // alone.
    notified = 0;
    HKEY extra;
    // The extra subkey goes under the third key. The two keys before it show what was removed by
    // then, and the three after it what was not reached.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, (VERB_KEYS[2] + L"\\extra").c_str(), &extra),
              ERROR_SUCCESS);
    RegCloseKey(extra);

    try {
        set(false, EXE);
        // Not fatal, so the state of the registry is still checked below.
        ADD_FAILURE() << "a verb key with another subkey was deleted";
    } catch (const host::OSError& error) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the text begins with this prefix.
        EXPECT_EQ(std::string(error.what()).rfind("[WinError ", 0), 0u) << error.what();
    }
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(wintest::key_exists(VERB_KEYS[0]));  // removed before the failure
    EXPECT_FALSE(wintest::key_exists(VERB_KEYS[1]));
    EXPECT_FALSE(wintest::key_exists(VERB_KEYS[2] + L"\\command"));  // its command went first
    EXPECT_TRUE(wintest::key_exists(VERB_KEYS[2]));
    for (std::size_t i = 3; i < VERB_KEYS.size(); ++i)
        EXPECT_TRUE(wintest::key_exists(VERB_KEYS[i] + L"\\command"));
}

// Both calls leave out the callback, unlike the fixture's set, so the function's default
// notification runs.
TEST_F(ExplorerEntries, ShellNotificationOfTheSystemIsSent) {
    // Nothing to observe under test but that the system call returns; the entries are there.
    set_explorer_entries(true, EXE);
    EXPECT_TRUE(wintest::key_exists(VERB_KEYS[0] + L"\\command"));
    set_explorer_entries(false, EXE);
    EXPECT_FALSE(wintest::key_exists(VERB_KEYS[0]));
}

}  // namespace
