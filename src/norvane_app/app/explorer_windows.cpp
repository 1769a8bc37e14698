#include <windows.h>
// after windows.h, which it builds on
#include <shlobj.h>

#include <cerrno>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/windows_error.h"
#include "norvane_app/app/explorer.h"

namespace app {
namespace {

using host::throw_windows_error;

const wchar_t* const SCAN_TEXT = L"Scan with Norvane";
const wchar_t* const CROP_TEXT = L"Crop screen with Norvane";

bool missing(LONG status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

void check(LONG status) {
    if (status != ERROR_SUCCESS) throw_windows_error(status);
}

class Key {
  public:
    // Creates or opens `path` below `parent`, with any missing keys between.
    Key(HKEY parent, const std::wstring& path) {
        check(RegCreateKeyW(parent, path.c_str(), &key_));
    }
    ~Key() { RegCloseKey(key_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

    // An empty name sets the key's default value.
    void set(const wchar_t* name, const std::wstring& text) const {
        auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        check(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             bytes));
    }

  private:
    HKEY key_ = nullptr;
};

bool is_file_type_entry(const std::wstring& key) {
    std::wstring prefix = std::wstring(EXPLORER_ROOT) + L"\\SystemFileAssociations";
    return key.compare(0, prefix.size(), prefix) == 0;
}

std::wstring in_quotes(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

void write_entry(const std::wstring& key, const ExplorerCommand& command,
                 const std::wstring& executable) {
    Key verb(HKEY_CURRENT_USER, key);
    verb.set(L"", command.menu_text);
    verb.set(L"Icon", in_quotes(executable) + L",0");
    // The Explorer offers the file verb only while a single file is selected.
    if (is_file_type_entry(key)) verb.set(L"MultiSelectModel", L"Single");
    Key(verb.get(), L"command").set(L"", command.command_line);
}

// The default value of `key`'s "command" subkey; false when that key does not exist.
bool read_command(const std::wstring& key, std::wstring& value) {
    std::wstring command_key = key + L"\\command";
    LONG size = 0;
    LONG status = RegQueryValueW(HKEY_CURRENT_USER, command_key.c_str(), nullptr, &size);
    if (missing(status)) return false;
    check(status);
    std::wstring buffer(static_cast<std::size_t>(size) / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<LONG>(buffer.size() * sizeof(wchar_t));
    status = RegQueryValueW(HKEY_CURRENT_USER, command_key.c_str(), buffer.data(), &size);
    if (missing(status)) return false;
    check(status);
    value.assign(buffer.c_str());
    return true;
}

void delete_key(const std::wstring& key) {
    LONG status = RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    if (!missing(status)) check(status);
}

// Windows compares paths without letter case, by the system's own case table; a stored
// command that differs from ours only so names the same executable.
bool same_without_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void remove_entry(const std::wstring& key, const ExplorerCommand& command) {
    std::wstring stored;
    if (!read_command(key, stored)) return;
    // Another copy of the application at another path wrote this one: leave it.
    if (!same_without_case(stored, command.command_line)) return;
    delete_key(key + L"\\command");
    delete_key(key);  // parents ("shell", the extension, ...) stay
}

}  // namespace

std::vector<std::pair<std::wstring, ExplorerCommand>> explorer_commands(
    const std::filesystem::path& executable) {
    std::wstring exe = executable.wstring();
    std::wstring root = EXPLORER_ROOT;
    std::vector<std::pair<std::wstring, ExplorerCommand>> entries;
    for (const wchar_t* extension : IMAGE_ASSOCIATIONS) {
        entries.push_back(
            {root + L"\\SystemFileAssociations\\" + extension + L"\\shell\\" + EXPLORER_VERB,
             {SCAN_TEXT, in_quotes(exe) + L" --image \"%1\""}});
    }
    entries.push_back({root + L"\\DesktopBackground\\shell\\" + EXPLORER_VERB,
                       {CROP_TEXT, in_quotes(exe) + L" --crop"}});
    return entries;
}

void set_explorer_entries(bool enabled, const std::filesystem::path& executable,
                          const std::function<void()>& notify_shell) {
    std::wstring exe = executable.wstring();
    for (const auto& [key, command] : explorer_commands(executable)) {
        if (enabled) {
            write_entry(key, command, exe);
        } else {
            remove_entry(key, command);
        }
    }
    notify_shell();
}

void set_explorer_entries(bool enabled, const std::filesystem::path& executable) {
    set_explorer_entries(enabled, executable, [] {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    });
}

}  // namespace app
