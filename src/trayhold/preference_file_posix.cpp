#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/errors.h"
#include "trayhold/preference_file.h"

namespace trayhold {
namespace {

// Creates `folder` and its missing parents; the folder itself owner-only, parents with the
// default mode. An existing directory is accepted as it is.
void make_folders(const std::filesystem::path& folder, mode_t mode) {
    if (mkdir(folder.c_str(), mode) == 0) return;
    int err = errno;
    if (err == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        make_folders(folder.parent_path(), 0777);
        if (mkdir(folder.c_str(), mode) == 0) return;
        err = errno;
    }
    struct stat status {};
    if (err == EEXIST && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
    host::throw_os_error(err, folder.string());
}

// Owns a file descriptor and a temporary file until the rename takes the file over.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
        // Replacing whatever has the name, without following a link left there.
        if (unlink(path_.c_str()) != 0 && errno != ENOENT) host::throw_os_error(errno, path_);
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) host::throw_os_error(errno, path_);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) host::throw_os_error(errno, path_);
            done += static_cast<std::size_t>(n);
        }
        // On the disk before the rename, so a crash leaves the old file or the new one.
        if (fsync(fd_) != 0) host::throw_os_error(errno, path_);
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) host::throw_os_error(errno, path_);
    }

    void rename_onto(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) host::throw_os_error(errno, target);
        kept_ = true;
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

std::optional<std::string> read_preference_file(const std::filesystem::path& path) {
    // Opening never waits: a FIFO in the file's place would otherwise hold the start until
    // something writes to it. Links are followed, since a link to the real file is a common
    // set-up (a synced or shared configuration).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Only a regular file is read: a device such as /dev/zero never ends.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > PREFERENCE_FILE_LIMIT) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void write_preference_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path folder = path.parent_path();
    make_folders(folder, 0700);
    TemporaryFile temporary(folder / ("preferences." + std::to_string(getpid()) + ".tmp"));
    temporary.write(bytes);
    temporary.rename_onto(path);
}

}  // namespace trayhold
