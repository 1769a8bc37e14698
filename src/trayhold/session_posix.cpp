#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "trayhold/internal.h"
#include "trayhold/session.h"

namespace trayhold {
namespace {

const char* const UNSAFE_FOLDER = "Private session directory unavailable";
constexpr int SEND_ATTEMPTS = 5;
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(40);
constexpr int RECEIVES_PER_POLL = 8;
constexpr std::size_t DATAGRAM_LIMIT = 16;

bool writable_folder(const std::string& folder) {
    struct stat status {};
    return !folder.empty() && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

// The system's temporary folder: $TMPDIR, $TEMP or $TMP, then /tmp, /var/tmp, /usr/tmp, and
// last the working folder.
std::filesystem::path temporary_folder() {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        if (const char* value = std::getenv(name); value && writable_folder(value)) return value;
    for (const char* folder : {"/tmp", "/var/tmp", "/usr/tmp"})
        if (writable_folder(folder)) return folder;
    return std::filesystem::current_path();
}

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw host::OSError("AF_UNIX path too long", ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void remove_if_present(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) host::throw_os_error(errno, path);
}

class PosixSession final : public Session {
  public:
    explicit PosixSession(const std::string& command) {
        std::filesystem::path base =
            temporary_folder() / ("tessaridge-norvane-" + std::to_string(getuid()));
        if (mkdir(base.c_str(), 0700) != 0) {
            int err = errno;
            struct stat status {};
            // A link of any kind in its place, dangling ones too, is refused below as unsafe;
            // anything else that is no folder fails the creation.
            if (err != EEXIST || lstat(base.c_str(), &status) != 0 ||
                !(S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)))
                host::throw_os_error(err, base.string());
        }
        // The folder's owner and mode are what keep other users off the channel: only the
        // user can reach the socket inside it, so a datagram there comes from the user.
        struct stat status {};
        if (lstat(base.c_str(), &status) != 0) host::throw_os_error(errno, base.string());
        if (S_ISLNK(status.st_mode) || status.st_uid != getuid() || (status.st_mode & 077) != 0)
            throw host::OSError(UNSAFE_FOLDER);
        // Keep hold of that very folder, so a swap after the check cannot redirect the files.
        Descriptor folder(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!folder || fstat(folder.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
            opened.st_ino != status.st_ino)
            throw host::OSError(UNSAFE_FOLDER);

        address_ = (base / "desktop.sock").string();
        sockaddr_un target = socket_address(address_);
        Descriptor lock(openat(folder.get(), "desktop.lock",
                               O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!lock) host::throw_os_error(errno, (base / "desktop.lock").string());
        lock_ = std::move(lock);
        Descriptor channel(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!channel) host::throw_os_error(errno);
        channel_ = std::move(channel);

        if (flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
            remove_if_present(address_);
            if (bind(channel_.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
                0)
                host::throw_os_error(errno, address_);
            int flags = fcntl(channel_.get(), F_GETFL);
            if (flags < 0 || fcntl(channel_.get(), F_SETFL, flags | O_NONBLOCK) != 0)
                host::throw_os_error(errno);
            bound_ = true;
            primary_ = true;
            return;
        }
        if (errno != EWOULDBLOCK) host::throw_os_error(errno, (base / "desktop.lock").string());
        if (command == "open" || command == "crop") forward(command, target);
    }

    ~PosixSession() override { close(); }

    bool primary() const override { return primary_; }

    void poll_each(const std::function<void(const std::string&)>& each) override {
        if (!bound_) return;
        for (int i = 0; i < RECEIVES_PER_POLL; ++i) {
            char bytes[DATAGRAM_LIMIT];
            ssize_t n;
            do {
                n = recv(channel_.get(), bytes, sizeof bytes, 0);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                host::throw_os_error(errno);
            }
            std::string_view word(bytes, static_cast<std::size_t>(n));
            // Only the two command words count; anything else is dropped, unanswered.
            if (word == "open" || word == "crop") each(std::string(word));
        }
    }

    void close() override {
        if (bound_) {
            unlink(address_.c_str());
            bound_ = false;
        }
        channel_.reset();
        lock_.reset();  // closing the lock file releases its lock
    }

  private:
    void forward(const std::string& word, const sockaddr_un& target) {
        timeval limit{0, 150000};
        if (setsockopt(channel_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
            host::throw_os_error(errno);
        for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
            ssize_t sent = sendto(channel_.get(), word.data(), word.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
            if (sent >= 0) return;
            int err = errno;
            if (err == EINTR) {
                --attempt;
                continue;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) throw host::OSError("timed out", ETIMEDOUT);
            // The resident is between taking the lock and binding, or died: try again shortly.
            if (err != ENOENT && err != ECONNREFUSED) host::throw_os_error(err, address_);
            if (attempt < SEND_ATTEMPTS - 1) std::this_thread::sleep_for(RETRY_PAUSE);
        }
        // Nobody took the word; this launch ends quietly as a non-primary one.
    }

    bool primary_ = false;
    bool bound_ = false;  // the socket file is ours to remove
    Descriptor lock_;
    Descriptor channel_;
    std::string address_;
};

}  // namespace

std::unique_ptr<Session> open_session(const std::string& command) {
    return std::make_unique<PosixSession>(command);
}

}  // namespace trayhold
