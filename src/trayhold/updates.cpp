#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "trayhold/internal.h"
#include "trayhold/preferences.h"

namespace trayhold {
namespace {

constexpr double CHECK_INTERVAL_SECONDS = 86400;
const char* const SAVE_FAILED = "Your update preference could not be saved.";

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string read_whole_file(const std::filesystem::path& path, bool& readable) {
    std::ifstream in(path, std::ios::binary);
    readable = static_cast<bool>(in);
    if (!readable) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    readable = !in.bad();
    return bytes;
}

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

class UpdateChecker final : public Updates {
  public:
    explicit UpdateChecker(std::shared_ptr<DesktopEvents> events)
        : events_(std::move(events)), path_(config_dir() / "preferences.json") {
        bool readable = false;
        std::string bytes = read_whole_file(path_, readable);
        if (!readable) return;
        Preferences loaded = parse_preferences(bytes);
        enabled_ = loaded.enabled;
        last_ = loaded.last;
    }

    bool enabled() const override { return enabled_.load(); }
    double last() const override { return last_.seconds; }
    bool running() const override { return running_; }
    const std::filesystem::path& path() const override { return path_; }

    void save() override {
        std::filesystem::path folder = path_.parent_path();
        make_folders(folder, 0700);
        TemporaryFile temporary(folder / ("preferences." + std::to_string(getpid()) + ".tmp"));
        temporary.write(preference_text({enabled_.load(), last_}));
        temporary.rename_onto(path_);
    }

    void toggle() override {
        enabled_ = !enabled_;
        try {
            save();
        } catch (const host::OSError&) {
            enabled_ = !enabled_;
            events_->put({"message", std::string(SAVE_FAILED)});
        }
    }

    void finished() override {
        running_ = false;
        last_ = {now_seconds(), true};
        if (!enabled_) return;
        try {
            save();
        } catch (const host::OSError&) {
            // The new time stays in memory; the next successful save stores it.
        }
    }

    void check(bool manual) override {
        if (running_) return;
        if (!manual && (!enabled_ || now_seconds() - last_.seconds < CHECK_INTERVAL_SECONDS))
            return;
        running_ = true;
        try {
            // The job shares only the queue, which it keeps alive; it never touches this object.
            std::thread(release_job, events_, manual).detach();
        } catch (const std::system_error&) {
            running_ = false;
            throw host::RuntimeError("can't start new thread");
        }
    }

  private:
    static void release_job(std::shared_ptr<DesktopEvents> events, bool manual) {
        std::optional<std::string> value;
        try {
            value = release_version();
        } catch (const host::OSError&) {
        } catch (const host::ProtocolError&) {
        } catch (const host::ValueError&) {
        } catch (const host::TypeError&) {
        } catch (const host::KeyError&) {
        } catch (...) {
            // The thread's last line: whatever failed, the application still gets the one
            // "release" answer it waits for before another check can start.
        }
        events->put({"release", Release{value, manual}});
    }

    std::shared_ptr<DesktopEvents> events_;
    std::filesystem::path path_;
    std::atomic<bool> enabled_{false};  // also read by the tray's thread
    LastCheck last_;
    bool running_ = false;
};

}  // namespace

std::shared_ptr<Updates> make_updates(std::shared_ptr<DesktopEvents> events) {
    if (!events) throw host::ValueError("Updates needs the application's event queue");
    return std::make_shared<UpdateChecker>(std::move(events));
}

}  // namespace trayhold
