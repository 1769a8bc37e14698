#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <typeinfo>

#include "support/child_process.h"
#include "trayhold/testing.h"
#include "trayhold_fixture.h"

namespace {

using namespace trayhold_test;
using trayhold::DesktopEvent;
using trayhold::DesktopEvents;
using trayhold::Release;

// A test CA made for this run, a server certificate it signed for 127.0.0.1, a second CA
// that signed nothing, and the local HTTPS server presenting that certificate.
class ReleaseServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(scratch_folder());
        const std::string f = folder_->string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        std::string script =
            "cd " + f + " && " + "openssl req -x509" + ec +
            " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Release Test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
            quiet + " && " + "openssl req -x509" + ec +
            " -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA'"
            " -addext basicConstraints=critical,CA:TRUE" +
            quiet + " && " + "openssl req" + ec +
            " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" + quiet + " && " +
            "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile server.ext -out server.pem" +
            quiet;
        ASSERT_EQ(std::system(script.c_str()), 0) << "openssl could not make the test certificates";

        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t test_process = getpid();
        server_ = fork();
        if (server_ == 0) {
            support::end_with_test_process(test_process);
            dup2(out[1], 1);
            close(out[0]);
            std::string program = NORVANE_SOURCE_DIR "/tests/trayhold/release_server.py";
            execlp("python3", "python3", program.c_str(), (f + "/server.pem").c_str(),
                   (f + "/server.key").c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE* reader = fdopen(out[0], "r");
        ASSERT_EQ(fscanf(reader, "%d", &port_), 1) << "the test server did not start";
        fclose(reader);
    }

    static void TearDownTestSuite() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        trayhold::testing::set_release_endpoint("", "");
        if (folder_) std::filesystem::remove_all(*folder_);
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        api();  // the module is initialised before its hooks are used
        config_root_ = scratch_folder();
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config_root_.string());
        serve("good");
    }
    void TearDown() override {
        config_.reset();
        std::filesystem::remove_all(config_root_);
    }

    static std::string url(const std::string& release_case, const std::string& host = "127.0.0.1") {
        return "https://" + host + ":" + std::to_string(port_) + "/" + release_case +
               "/norvane/releases.json";
    }
    static void serve(const std::string& release_case, const std::string& ca = "ca.pem") {
        trayhold::testing::set_release_endpoint(url(release_case), (*folder_ / ca).string());
    }

    void write_preferences(bool enabled, double last) {
        write_file(config_root_ / "Tessaridge" / "Norvane" / "preferences.json",
                   std::string("{\"checkUpdates\": ") + (enabled ? "true" : "false") +
                       ", \"lastCheck\": " + std::to_string(last) + "}");
    }

    std::optional<DesktopEvent> next_event(
        std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        return events_->get_for(wait);
    }

    static inline std::filesystem::path* folder_ = nullptr;
    static inline pid_t server_ = -1;
    static inline int port_ = 0;
    std::filesystem::path config_root_;
    std::unique_ptr<ScopedEnv> config_;
    std::shared_ptr<DesktopEvents> events_ = std::make_shared<DesktopEvents>();
};

enum class Outcome { Version, ValueError, TypeError, KeyError };

struct AnswerCase {
    const char* name;
    Outcome outcome;
    const char* text;  // the version, or the error's text (empty: any)
};

TEST_F(ReleaseServer, ReleaseVersionReadsOnlyAWellFormedSmallAnswer) {
    const AnswerCase cases[] = {
        {"good", Outcome::Version, "0.9.5"},
        {"current", Outcome::Version, "0.9.4"},
        {"leading-zeros", Outcome::Version, "000.9.5"},
        {"wide-groups", Outcome::Version, "0.10.0"},
        {"size4096", Outcome::Version, "1.0.0"},
        {"number-beyond-a-real", Outcome::Version, "0.9.5"},
        {"status404", Outcome::ValueError, "Release information unavailable"},
        {"status304", Outcome::ValueError, "Release information unavailable"},
        {"status500", Outcome::ValueError, "Release information unavailable"},
        {"redirect", Outcome::ValueError, "Release information unavailable"},
        {"unknown-case", Outcome::ValueError, "Release information unavailable"},
        {"size4097", Outcome::ValueError, "Release information too large"},
        {"huge", Outcome::ValueError, "Release information too large"},
        {"not-json", Outcome::ValueError, ""},
        {"empty", Outcome::ValueError, ""},
        {"invalid-utf8", Outcome::ValueError, ""},
        {"nul-then-garbage", Outcome::ValueError, "Release information is not JSON"},
        {"nul-at-end", Outcome::ValueError, "Release information is not JSON"},
        {"array", Outcome::TypeError, ""},
        {"no-key", Outcome::KeyError, ""},
        {"number", Outcome::ValueError, "Unrecognized release version"},
        {"two-groups", Outcome::ValueError, "Unrecognized release version"},
        {"four-groups", Outcome::ValueError, "Unrecognized release version"},
        {"five-digits", Outcome::ValueError, "Unrecognized release version"},
        {"trailing-blank", Outcome::ValueError, "Unrecognized release version"},
        {"trailing-newline", Outcome::ValueError, "Unrecognized release version"},
        {"arabic-digits", Outcome::ValueError, "Unrecognized release version"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.name);
        try {
            std::string version = api().release_version();
            EXPECT_EQ(c.outcome, Outcome::Version) << "got " << version;
            EXPECT_EQ(version, c.text);
        } catch (const host::ValueError& e) {
            EXPECT_EQ(c.outcome, Outcome::ValueError) << e.what();
            if (*c.text) {
                EXPECT_STREQ(e.what(), c.text);
            }
        } catch (const host::TypeError& e) {
            EXPECT_EQ(c.outcome, Outcome::TypeError) << e.what();
        } catch (const host::KeyError& e) {
            EXPECT_EQ(c.outcome, Outcome::KeyError) << e.what();
        }
    }
}

TEST_F(ReleaseServer, TheFirstRequestsOfAProcessMayRunAtOnce) {
    // The client sets itself up at the first request, not at the module's load, and that
    // request may come from several threads at the same moment: each still gets its answer.
    // In a child, so that no earlier request in this process has done the set-up already.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            constexpr int count = 6;
            std::string versions[count];
            std::thread threads[count];
            for (int i = 0; i < count; ++i)
                threads[i] = std::thread([&versions, i] {
                    try {
                        versions[i] = api().release_version();
                    } catch (const std::exception& e) {
                        versions[i] = e.what();
                    }
                });
            int right = 0;
            for (int i = 0; i < count; ++i) {
                threads[i].join();
                if (versions[i] == "0.9.5")
                    ++right;
                else
                    std::fprintf(stderr, "request %d: %s\n", i, versions[i].c_str());
            }
            std::exit(right == count ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs the release helper (a fresh process, with an empty configuration folder) against `url`,
// with its library search led by `library_folder` when one is given, and returns what it
// printed.
std::string run_release_helper(const std::string& url, const std::string& ca_file,
                               const std::string& library_folder) {
    const std::filesystem::path config = scratch_folder();
    std::string command = "XDG_CONFIG_HOME='" + config.string() + "' ";
    if (!library_folder.empty()) command += "LD_LIBRARY_PATH='" + library_folder + "' ";
    command += "'" NORVANE_HELPER_DIR "/trayhold_release_helper' '" + url + "' '" + ca_file + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return "popen failed";
    std::string printed;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) printed += buffer;
    int status = pclose(out);
    std::filesystem::remove_all(config);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printed += "exit status " + std::to_string(status) + "\n";
    return printed;
}

TEST_F(ReleaseServer, TheHttpsClientIsOpenedByTheFirstCheckAndItsAbsenceIsAFailedCheck) {
    // The module and an Updates object that has not checked leave the client's library and
    // the crypto library unmapped; the first check opens them. Where the name finds no usable
    // library, the module still loads and every check ends in the one "release" event with nothing,
    // which the application reports as a failed check.
    const std::filesystem::path no_library = scratch_folder();
    write_file(no_library / NORVANE_CURL_LIBRARY, "");
    struct ClientCase {
        const char* name;
        std::string library_folder;  // empty: the system's search alone
        std::string printed;
    };
    const std::string both = NORVANE_CURL_LIBRARY " " NORVANE_CRYPTO_LIBRARY;
    const ClientCase cases[] = {
        {"the system's library", "",
         "idle: none\nevent: 0.9.5\ndirect: 0.9.5\nafter: " + both + "\n"},
        {"a file of that name that is no library", no_library.string(),
         "idle: none\nevent: nothing\ndirect: ImportError: " +
             (no_library / NORVANE_CURL_LIBRARY).string() +
             ": file too short\nafter: " NORVANE_CRYPTO_LIBRARY "\n"},
        {"a library without the client's functions", NORVANE_CURL_STUB_DIR,
         "idle: none\nevent: nothing\ndirect: ImportError: cannot import name curl_global_init "
         "from " NORVANE_CURL_LIBRARY "\nafter: " +
             both + "\n"},
    };
    for (const ClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_release_helper(url("good"), (*folder_ / "ca.pem").string(), c.library_folder),
                  c.printed);
    }
    std::filesystem::remove_all(no_library);
}

TEST_F(ReleaseServer, ConnectionsThatCannotBeTrustedOrMadeAreOsErrors) {
    // A CA that did not sign the server's certificate.
    serve("good", "other.pem");
    EXPECT_THROW(api().release_version(), host::OSError);
    // The system's authorities do not know the test CA.
    trayhold::testing::set_release_endpoint(url("good"), "");
    EXPECT_THROW(api().release_version(), host::OSError);
    // The certificate names 127.0.0.1, not localhost.
    trayhold::testing::set_release_endpoint(url("good", "localhost"),
                                            (*folder_ / "ca.pem").string());
    EXPECT_THROW(api().release_version(), host::OSError);
    // Nobody listens on a port that was just free.
    int spare = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        spare = ntohs(address.sin_port);
        close(fd);
    }
    trayhold::testing::set_release_endpoint(
        "https://127.0.0.1:" + std::to_string(spare) + "/good/norvane/releases.json", "");
    EXPECT_THROW(api().release_version(), host::ConnectionRefusedError);
    // Plain HTTP is not spoken at all.
    trayhold::testing::set_release_endpoint(
        "http://127.0.0.1:" + std::to_string(port_) + "/good/norvane/releases.json", "");
    EXPECT_THROW(api().release_version(), host::Error);
}

TEST_F(ReleaseServer, ACheckPostsOneReleaseEventWithTheVersionOrNothing) {
    auto updates = api().make_updates(events_);
    updates->check(true);
    EXPECT_TRUE(updates->running());
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (DesktopEvent{"release", Release{"0.9.5", true}}));

    // Declined while the previous result has not been handled.
    updates->check(true);
    EXPECT_FALSE(next_event(std::chrono::milliseconds(600)));
    updates->finished();
    EXPECT_FALSE(updates->running());

    for (const char* failing : {"status404", "size4097", "number", "no-key", "array"}) {
        SCOPED_TRACE(failing);
        serve(failing);
        updates->check(true);
        event = next_event();
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, (DesktopEvent{"release", Release{std::nullopt, true}}));
        updates->finished();
    }
    serve("good", "other.pem");
    updates->check(true);
    event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (DesktopEvent{"release", Release{std::nullopt, true}}));
}

TEST_F(ReleaseServer, AutomaticChecksGoOutOnlyWhenOnAndADayHasPassed) {
    struct Case {
        const char* name;
        bool enabled;
        double age;  // now − last, in seconds
        bool manual;
        bool goes_out;
    };
    const Case cases[] = {
        {"off, long ago", false, 1e9, false, false},
        {"on, never checked", true, 1e12, false, true},
        {"on, a day and a second ago", true, 86401, false, true},
        {"on, just under a day ago", true, 86000, false, false},
        {"on, last in the future", true, -1000, false, false},
        {"manual, last in the future", true, -1000, true, true},
        {"manual, checks off, just now", false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_preferences(c.enabled, now_seconds() - c.age);
        auto updates = api().make_updates(events_);
        updates->check(c.manual);
        EXPECT_EQ(updates->running(), c.goes_out);
        auto event = next_event(c.goes_out ? std::chrono::milliseconds(20000)
                                           : std::chrono::milliseconds(300));
        EXPECT_EQ(event.has_value(), c.goes_out);
        if (event) {
            EXPECT_EQ(*event, (DesktopEvent{"release", Release{"0.9.5", c.manual}}));
        }
    }
}

TEST_F(ReleaseServer, TheEventQueueOutlivesItsOwnerWhileACheckRuns) {
    serve("slow");
    std::weak_ptr<DesktopEvents> watched = events_;
    {
        auto updates = api().make_updates(events_);
        updates->check(true);
    }
    events_.reset();
    EXPECT_FALSE(watched.expired()) << "the running check keeps the queue alive";
    // And lets it go when it ends, the slow answer cut off by the check's time limit. Waited
    // for here, so that no check of this test runs on into the next: a death test's child,
    // forked while it ran, would not have that thread, and what it holds would look leaked.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!watched.expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(watched.expired()) << "the ended check let the queue go";
}

TEST_F(ReleaseServer, TheProcessExitsCleanlyWhileACheckIsUnderWay) {
    // Quitting while a check thread is still in its TLS handshake or waiting for the answer:
    // the process's exit must not pull the crypto library's state from under that thread.
    // Each child exits after its own short delay, so that the exit meets the check at
    // different points of the connection.
    serve("slow");
    GTEST_FLAG_SET(death_test_style, "fast");
    for (int round = 0; round < 3; ++round) {
        for (int delay_ms : {0, 1, 2, 3, 4, 6, 8, 11, 15, 20, 30, 45}) {
            EXPECT_EXIT(
                {
                    auto updates = api().make_updates(events_);
                    updates->check(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << "exit " << delay_ms << " ms after the check started";
        }
    }
}

TEST_F(ReleaseServer, ASlowServerEndsInAnEventWithNothing) {
    serve("slow");
    auto updates = api().make_updates(events_);
    updates->check(true);
    auto event = next_event(std::chrono::seconds(30));
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (DesktopEvent{"release", Release{std::nullopt, true}}));
}

TEST(Newer, ComparesTheIntegerPiecesFromTheLeft) {
    const std::pair<const char*, bool> cases[] = {
        {"0.9.10", true}, {"0.10.0", true},  {"1.0.0", true},
        {"0.9.5", true},  {"0.9.4", false},  {"0.09.04", false},
        {"0.9.3", false}, {"0.8.99", false}, {"0.9.4.1", true},
        {"0.9", false},   {"000.9.5", true}, {"0.9.99999999999999999999", true},
    };
    for (auto [version, expected] : cases) EXPECT_EQ(api().newer(version), expected) << version;
    for (const char* bad : {"0.x.1", "1..2", "", "1.2.-3"})
        EXPECT_THROW(api().newer(bad), host::ValueError) << bad;
}

}  // namespace
