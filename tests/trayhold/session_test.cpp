/*
 * Drives sessions where the first launch becomes the primary and later launches pass it one word
 * through a Unix datagram socket. The fixture points TMPDIR at a scratch folder, and helper
 * processes inherit that variable, so sessions in the test process and in helpers meet in the same
 * private folder. A test usually opens the resident first, lets later launches run to their end,
 * and only then polls, because words wait in the socket's queue until a poll takes them. Other
 * tests prepare the folder, the lock or the socket by hand before the first open, to check how a
 * launch behaves when it finds them.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "trayhold_fixture.h"

namespace {

using namespace trayhold_test;
using Words = std::vector<std::string>;

// The macro expands to a string literal that the compiler joins with the file name. It is a full
// path, so execl needs no PATH search.
const char* const HELPER = NORVANE_HELPER_DIR "/trayhold_session_helper";

// A later launch in a process of its own, talking through pipes.
class Launch {
  public:
    // Makes one pipe for each direction and forks. The child puts the pipe ends in place of its
    // standard input and output before execl, which keeps descriptors 0 and 1 open in the helper.
    Launch(const std::string& mode, const std::string& command) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            // The child drops the parent's ends. If it kept the write end of its own input, it
            // would never see end of file there.
            close(to_child[1]);
            close(from_child[0]);
            execl(HELPER, HELPER, mode.c_str(), command.c_str(), nullptr);
            // Reached only when execl fails. _exit ends the forked copy without running the test
            // program's exit handlers, and the parent then reads "<eof>" as the report.
            _exit(127);
        }
        close(to_child[0]);
        // The parent must give up its copy of the write end, or fgets would wait forever after the
        // helper has exited.
        close(from_child[1]);
        in_ = to_child[1];
        out_ = fdopen(from_child[0], "r");
    }
    ~Launch() {
        // The input is closed before the wait, so a helper still reading from it gets end of file
        // and can finish. Waiting first could block for good.
        if (in_ >= 0) close(in_);
        if (out_) fclose(out_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // Returns one line without its newline, blocking until the helper prints one. End of output
    // gives "<eof>", so callers compare one string and need no separate error path.
    std::string line() {
        char buffer[256];
        if (!fgets(buffer, sizeof buffer, out_)) return "<eof>";
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Lets a holding helper poll, and returns the words it printed.
    Words poll_and_close() {
        // A single newline is the cue to poll. The helper answers with one word per line and then
        // "end"; "<eof>" also stops the loop, so a helper that dies early cannot hang the test.
        if (write(in_, "\n", 1) != 1) return {"<write failed>"};
        Words words;
        for (std::string word = line(); word != "end" && word != "<eof>"; word = line())
            words.push_back(word);
        return words;
    }
    // Waits while the helper's input is still open, so it suits a helper that ends by itself.
    // Clearing pid_ keeps the destructor from waiting a second time. A helper killed by a signal
    // gives -1, which no normal exit status equals.
    int exit_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

// One launch's report: "primary", "secondary" or "error: <text>", and its exit status.
std::pair<std::string, int> run_launch(const std::string& command) {
    Launch launch("run", command);
    std::string report = launch.line();
    return {report, launch.exit_status()};
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // TMPDIR must be set before a session opens or a helper is forked, since both take the
        // folder's place from it. base_ and socket_ are the paths the tests expect the session to
        // use; nothing is created there yet.
        tmp_ = scratch_folder();
        env_ = std::make_unique<ScopedEnv>("TMPDIR", tmp_.string());
        base_ = tmp_ / ("tessaridge-norvane-" + std::to_string(getuid()));
        socket_ = base_ / "desktop.sock";
    }
    void TearDown() override {
        env_.reset();
        std::filesystem::remove_all(tmp_);
    }

    std::unique_ptr<trayhold::Session> open(const std::string& command) {
        return api().make_session(command);
    }

    // Puts raw datagrams into the resident's socket, as any process of the user could.
    void send_raw(const std::vector<std::string>& datagrams) {
        // The socket needs no name of its own for sending. Each string becomes exactly one
        // datagram, an empty string included, because datagram sockets keep message boundaries.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array, and strcpy does not check its size, so the path has to
        // stay as short as the scratch folder makes it.
        std::strcpy(address.sun_path, socket_.c_str());
        for (const std::string& bytes : datagrams)
            ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0,
                             reinterpret_cast<sockaddr*>(&address), sizeof address),
                      static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    std::filesystem::path tmp_, base_, socket_;
    std::unique_ptr<ScopedEnv> env_;
};

TEST_F(SessionTest, FirstLaunchIsPrimaryAndLaterLaunchesForwardTheirWord) {
    auto resident = open("open");
    ASSERT_TRUE(resident->primary());
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link in the folder's place would not pass
    // with its target's mode.
    ASSERT_EQ(lstat(base_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::symlink_status(socket_).type(), std::filesystem::file_type::socket);
    EXPECT_EQ(resident->poll(), Words{}) << "the first launch forwards nothing";

    EXPECT_EQ(run_launch("open"), std::make_pair(std::string("secondary"), 0));
    EXPECT_EQ(run_launch("crop"), std::make_pair(std::string("secondary"), 0));
    EXPECT_EQ(run_launch("background"), std::make_pair(std::string("secondary"), 0));
    // No poll happened between the three launches. Both words waited in the queue and come out in
    // sending order.
    EXPECT_EQ(resident->poll(), (Words{"open", "crop"})) << "background forwards nothing";
    EXPECT_EQ(resident->poll(), Words{});

    resident->close();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_)));
    // The lock file stays behind on purpose of the check: its mere presence must not keep the next
    // launch from becoming primary.
    EXPECT_TRUE(std::filesystem::exists(base_ / "desktop.lock"));
    EXPECT_EQ(run_launch("open"), std::make_pair(std::string("primary"), 0))
        << "after close a new launch becomes primary";
}

TEST_F(SessionTest, AResidentInAnotherProcessReceivesThisLaunchsWord) {
    Launch resident("hold", "background");
    // Reading "primary" first makes sure that the helper has taken its role before this process
    // opens a session. Otherwise the two could race for it.
    ASSERT_EQ(resident.line(), "primary");
    auto later = open("crop");
    EXPECT_FALSE(later->primary());
    later->close();
    EXPECT_EQ(resident.poll_and_close(), Words{"crop"});
}

TEST_F(SessionTest, PollTakesAtMostEightDatagramsAndDropsAllButTheTwoWords) {
    auto resident = open("open");
    ASSERT_TRUE(resident->primary());
    send_raw(std::vector<std::string>(10, "open"));
    // Ten datagrams split into eight and two: the first poll stops at its limit, and the second
    // finds the rest without new sends.
    EXPECT_EQ(resident->poll(), Words(8, "open"));
    EXPECT_EQ(resident->poll(), Words(2, "open"));

    // Dropped, but each counts toward the eight.
    send_raw({"OPEN", "open\n", std::string(20, 'x'), "", "opencrop", "crop ", "quit", "background",
              "crop", "open"});
    // The first eight strings are all dropped, yet they use up this poll's limit. "crop" and
    // "open" stand ninth and tenth, so only the next poll returns them.
    EXPECT_EQ(resident->poll(), Words{});
    EXPECT_EQ(resident->poll(), (Words{"crop", "open"}));
    // The word followed by more bytes than the receive takes is cut and never matches.
    send_raw({"open" + std::string(100, '\0')});
    // That datagram is 104 bytes long. A comparison ending at the first NUL would take it for
    // "open", so the length has to count too.
    EXPECT_EQ(resident->poll(), Words{});
}

TEST_F(SessionTest, AFloodFillsTheQueueAndALaterLaunchTimesOutInsteadOfHanging) {
    auto resident = open("open");
    ASSERT_TRUE(resident->primary());
    // Non-blocking, so that a full queue makes sendto fail at once and end the loop instead of
    // suspending the test.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    int queued = 0;
    std::string junk(4096, 'j');
    while (sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) >= 0)
        ++queued;
    // Shows that the loop ended on a full queue and not on another error. errno is read before
    // close, which could change it.
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    close(fd);
    // The draining loop further down rounds up: 11 queued datagrams would give i = 0 and 1, so two
    // polls.
    ASSERT_GT(queued, 0);

    auto [report, status] = run_launch("open");
    EXPECT_EQ(report, "error: timed out");
    EXPECT_EQ(status, 1);

    // The junk is dropped, eight datagrams a poll, and the channel works again afterwards.
    for (int i = 0; i * 8 < queued; ++i) EXPECT_EQ(resident->poll(), Words{});
    EXPECT_EQ(run_launch("open"), std::make_pair(std::string("secondary"), 0));
    EXPECT_EQ(resident->poll(), Words{"open"});
}

TEST_F(SessionTest, AStaleSocketFileDoesNotStopTheNextPrimary) {
    std::filesystem::create_directory(base_);
    // The mode is set explicitly because the umask shapes what create_directory makes, and a
    // session refuses a folder that others may enter.
    std::filesystem::permissions(base_, std::filesystem::perms::owner_all);
    {
        // A socket bound by a resident that died without closing.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing a bound Unix socket leaves its file in place. No lock is held, which is what
        // tells this leftover from a live resident.
        close(fd);
    }
    auto resident = open("open");
    EXPECT_TRUE(resident->primary());
    EXPECT_EQ(run_launch("crop"), std::make_pair(std::string("secondary"), 0));
    // A forwarded word arriving here proves that a new socket was bound at the old path, not just
    // that the lock was won.
    EXPECT_EQ(resident->poll(), Words{"crop"});
}

TEST_F(SessionTest, ALockHeldWithoutASocketMakesTheLaunchGiveUpQuietly) {
    std::filesystem::create_directory(base_);
    std::filesystem::permissions(base_, std::filesystem::perms::owner_all);
    // A resident between taking the lock and binding its socket.
    int lock = ::open((base_ / "desktop.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // flock belongs to the open file description, so the session's own open of the same file
    // conflicts with this lock even within one process.
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto started = std::chrono::steady_clock::now();
    auto later = open("open");
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(later->primary());
    // Four pauses of 40 ms make 160 ms; the bound of 150 ms leaves a little room. The wait happens
    // inside make_session, which returns a non-primary session instead of throwing.
    EXPECT_GE(waited, std::chrono::milliseconds(150)) << "four pauses of 0.04 s between attempts";
    later->close();
    close(lock);
}

TEST_F(SessionTest, AnUnsafePrivateFolderFailsEveryLaunch) {
    // One way to spoil the private folder. prepare runs with neither base_ nor "other" present.
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    auto other = tmp_ / "other";
    const Case cases[] = {
        {"group and other may read",
         [&] {
             std::filesystem::create_directory(base_);
             chmod(base_.c_str(), 0755);
         }},
        {"group may write",
         [&] {
             std::filesystem::create_directory(base_);
             chmod(base_.c_str(), 0720);
         }},
        {"a symbolic link to a private folder",
         [&] {
             std::filesystem::create_directory(other);
             // The target has the right mode and owner, so the link itself is the only reason left
             // to refuse.
             chmod(other.c_str(), 0700);
             std::filesystem::create_directory_symlink(other, base_);
         }},
        {"a dangling symbolic link",
         [&] { std::filesystem::create_directory_symlink(other, base_); }},
        {"a symbolic link to a file",
         [&] {
             write_file(other, "");
             std::filesystem::create_symlink(other, base_);
         }},
        {"owned by another user",
         [&] {
             std::filesystem::create_directory(base_);
             chmod(base_.c_str(), 0700);
             if (chown(base_.c_str(), getuid() + 1, getgid()) != 0) GTEST_SKIP();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all on a symbolic link removes the link and not its target, so "other" needs its
        // own removal.
        std::filesystem::remove_all(base_);
        std::filesystem::remove_all(other);
        c.prepare();
        try {
            open("open");
            ADD_FAILURE() << "expected an OS error";
        } catch (const host::OSError& e) {
            EXPECT_STREQ(e.what(), "Private session directory unavailable");
        }
        // The same folder is tried again from a separate process, where the error arrives as
        // printed text.
        EXPECT_EQ(run_launch("open").first, "error: Private session directory unavailable");
        // A launch that followed the link before refusing it would have left its lock file in the
        // target.
        EXPECT_FALSE(std::filesystem::exists(other / "desktop.lock"));
    }
}

TEST_F(SessionTest, AFileWhereTheFolderShouldBeIsTheCreationsError) {
    write_file(base_, "");
    try {
        open("open");
        ADD_FAILURE() << "expected an OS error";
    } catch (const host::OSError& e) {
        // rfind with position 0 matches only at the start, so this is a prefix test. The text is
        // the system's message for EEXIST and differs from the private-folder error above.
        EXPECT_EQ(std::string(e.what()).rfind("File exists", 0), 0u) << e.what();
    }
}

}  // namespace
