#include <windows.h>

#include <algorithm>

#include "host/errors.h"
#include "host/windows_error.h"
#include "trayhold/preference_file.h"

namespace trayhold {
namespace {

// Creates `folder` and its missing parents. Windows folders carry no access mode; the
// per-user folder the configuration lives in already keeps other accounts out.
void make_folders(const std::filesystem::path& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && folder.has_parent_path() &&
        folder.parent_path() != folder) {
        make_folders(folder.parent_path());
        if (CreateDirectoryW(folder.c_str(), nullptr)) return;
        error = GetLastError();
    }
    if (error == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
    }
    host::throw_windows_error(error);
}

// Owns a file handle and a temporary file until the rename takes the file over.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
        // Replacing whatever has the name; a folder of that name fails the creation below.
        if (!DeleteFileW(path_.c_str())) {
            DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
                error != ERROR_ACCESS_DENIED)
                host::throw_windows_error(error);
        }
        handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) host::throw_windows_error(GetLastError());
    }
    ~TemporaryFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        if (!kept_) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            if (!WriteFile(handle_, bytes.data() + done, chunk, &written, nullptr))
                host::throw_windows_error(GetLastError());
            done += written;
        }
        // On the disk before the rename, so a crash leaves the old file or the new one.
        if (!FlushFileBuffers(handle_)) host::throw_windows_error(GetLastError());
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) host::throw_windows_error(GetLastError());
    }

    void rename_onto(const std::filesystem::path& target) {
        // A rename within one folder replaces the target in one step; it fails, leaving the
        // target as it was, when the target is a folder or is held open without delete sharing.
        if (!MoveFileExW(path_.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            host::throw_windows_error(GetLastError());
        kept_ = true;
    }

  private:
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool kept_ = false;
};

}  // namespace

std::optional<std::string> read_preference_file(const std::filesystem::path& path) {
    // A folder cannot be opened this way (that takes backup semantics), and only a file on a
    // disk is read, never a pipe or a device, so nothing here waits or reads without end.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{file};
    if (GetFileType(file) != FILE_TYPE_DISK) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
        if (n == 0) return bytes;
        if (bytes.size() + n > PREFERENCE_FILE_LIMIT) return std::nullopt;
        bytes.append(buffer, n);
    }
}

void write_preference_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path folder = path.parent_path();
    make_folders(folder);
    TemporaryFile temporary(folder /
                            ("preferences." + std::to_string(GetCurrentProcessId()) + ".tmp"));
    temporary.write(bytes);
    temporary.rename_onto(path);
}

}  // namespace trayhold
