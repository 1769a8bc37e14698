/*
 * Exercises the stored update preference: loading it, writing it back byte for byte, and surviving
 * bad input, failed saves and killed writers. Each test has its own configuration root, and every
 * call of updates() reads the file anew, so a second object shows what really reached the disk
 * while the first shows what is in memory. toggle() switches and saves, undoing the switch and
 * posting a message when the save fails; finished() stamps the time and saves only with checks on.
 * Tests that need a process limit or a kill fork a child and judge it by its exit status or by the
 * file.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <future>
#include <memory>

#include "trayhold_fixture.h"

namespace {

using namespace trayhold_test;
using trayhold::DesktopEvent;
using trayhold::DesktopEvents;
using namespace std::string_literals;

class UpdatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = scratch_folder();
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").string());
        // The path the module is expected to build under XDG_CONFIG_HOME. Nothing is created here,
        // so tests can also observe an absent folder.
        folder_ = root_ / "config" / "Tessaridge" / "Norvane";
        file_ = folder_ / "preferences.json";
    }
    void TearDown() override {
        // The variable is restored before the folder goes, so it never names a deleted place.
        config_.reset();
        std::filesystem::remove_all(root_);
    }

    // All objects made in one test post to the same queue, so a count of its events covers all of
    // them.
    std::shared_ptr<trayhold::Updates> updates() { return api().make_updates(events_); }

    std::filesystem::path root_, folder_, file_;
    std::unique_ptr<ScopedEnv> config_;
    std::shared_ptr<DesktopEvents> events_ = std::make_shared<DesktopEvents>();
};

TEST(ConfigDir, FollowsXdgConfigHomeAndFallsBackToDotConfig) {
    // Fixes HOME so that the fallback has a known result, whatever account runs the test.
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(api().config_dir(), "/xdg/Tessaridge/Norvane");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(api().config_dir(), "relative/config/Tessaridge/Norvane");
    }
    // Empty and unset have to behave alike. A relative value, as the block above shows, is used as
    // it stands.
    for (std::optional<std::string> unset :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", unset);
        EXPECT_EQ(api().config_dir(), "/home/tester/.config/Tessaridge/Norvane");
    }
}

TEST(ModuleTable, HoldsTheVersionAndADownloadPageOnTheReleaseHost) {
    EXPECT_STREQ(api().version, "0.9.4");
    // A prefix test. The slash after the host is part of the prefix, so a longer host name that
    // merely begins the same way does not match.
    EXPECT_EQ(std::string(api().download_page).rfind("https://" NORVANE_RELEASE_HOST "/", 0), 0u);
}

// What a preference file on disk gives: enabled, last, and whether last is the integer 0.
struct LoadCase {
    const char* name;
    // A std::string and not a char pointer, because some cases contain NUL bytes. Those literals
    // carry the s suffix, which keeps the bytes after the first NUL.
    std::string bytes;
    bool enabled;
    double last;
};

// Text that is not a valid JSON object gives both defaults. In a valid one the two members are
// judged apart: checks are on only for a literal true, so 1 and "true" leave them off, while
// lastCheck takes numbers, booleans and numeric strings. A single underscore between digits is
// allowed, so "1_000.5" gives 1000.5, but "1__0" and "_10" fall back to 0.
TEST_F(UpdatesTest, LoaderAcceptsExactlyWhatTheFormatAllows) {
    const LoadCase cases[] = {
        {"empty file", "", false, 0},
        {"array", "[true, 5]", false, 0},
        {"string", "\"checkUpdates\"", false, 0},
        {"not json", "{checkUpdates: true}", false, 0},
        {"trailing garbage", "{\"checkUpdates\": true, \"lastCheck\": 5} x", false, 0},
        {"byte-order mark", "\xEF\xBB\xBF{\"checkUpdates\": true}", false, 0},
        {"invalid utf-8", "{\"checkUpdates\": true, \"x\": \"\xC3\x28\"}", false, 0},
        {"invalid utf-8 outside strings", "{\"checkUpdates\": true}\xFF", false, 0},
        {"plain", "{\"checkUpdates\": true, \"lastCheck\": 1700000000.25}", true, 1700000000.25},
        {"integer last", "{\"checkUpdates\": false, \"lastCheck\": 42}", false, 42},
        {"checkUpdates 1", "{\"checkUpdates\": 1, \"lastCheck\": 3}", false, 3},
        {"checkUpdates string", "{\"checkUpdates\": \"true\"}", false, 0},
        {"checkUpdates null", "{\"checkUpdates\": null}", false, 0},
        {"last string with blanks", "{\"lastCheck\": \" 12.5 \"}", false, 12.5},
        {"last string underscores", "{\"lastCheck\": \"1_000.5\"}", false, 1000.5},
        {"last string double underscore", "{\"lastCheck\": \"1__0\"}", false, 0},
        {"last string leading underscore", "{\"lastCheck\": \"_10\"}", false, 0},
        {"last string exponent", "{\"lastCheck\": \"1e3\"}", false, 1000},
        {"last string not a number", "{\"checkUpdates\": true, \"lastCheck\": \"soon\"}", true, 0},
        {"last string hex", "{\"lastCheck\": \"0x10\"}", false, 0},
        {"last true", "{\"lastCheck\": true}", false, 1},
        {"last false", "{\"lastCheck\": false}", false, 0},
        {"checks on, last null", "{\"checkUpdates\": true, \"lastCheck\": null}", true, 0},
        {"last array", "{\"checkUpdates\": true, \"lastCheck\": [1]}", true, 0},
        {"last object", "{\"lastCheck\": {\"a\": 1}}", false, 0},
        // A number beyond the range of a real stops the load at lastCheck: checkUpdates keeps
        // its value, and a member that is never read spoils nothing.
        {"last beyond a real", "{\"checkUpdates\": true, \"lastCheck\": 1e400}", true, 0},
        {"last beyond a real, negative", "{\"checkUpdates\": true, \"lastCheck\": -1E+400}", true,
         0},
        {"last beyond a real, written out",
         "{\"checkUpdates\": true, \"lastCheck\": 1" + std::string(400, '0') + "}", true, 0},
        {"last beyond a real, digits after the point",
         "{\"checkUpdates\": true, \"lastCheck\": 0.0001e400}", true, 0},
        {"last below the smallest real", "{\"checkUpdates\": true, \"lastCheck\": 1e-400}", true,
         0},
        {"another member beyond a real",
         "{\"checkUpdates\": true, \"lastCheck\": 7, \"x\": [1e400]}", true, 7},
        {"checkUpdates beyond a real", "{\"checkUpdates\": 1e400, \"lastCheck\": 7}", false, 7},
        {"last string beyond a real", "{\"lastCheck\": \"1e400\"}", false, INFINITY},
        {"escaped backslash ends its string",
         "{\"checkUpdates\": true, \"lastCheck\": \"\\\\\", \"x\": 1e400}", true, 0},
        // Every byte of the file counts: a NUL byte is in no JSON text.
        {"NUL then garbage", "{\"checkUpdates\": true, \"lastCheck\": 5}\0garbage"s, false, 0},
        {"NUL at the end", "{\"checkUpdates\": true, \"lastCheck\": 5}\0"s, false, 0},
        {"NUL in a string", "{\"checkUpdates\": true, \"x\": \"a\0b\"}"s, false, 0},
        {"last negative", "{\"lastCheck\": -5}", false, -5},
        {"duplicate keys, last wins", "{\"checkUpdates\": false, \"checkUpdates\": true}", true, 0},
        {"nested deeply", std::string(5000, '[') + std::string(5000, ']'), false, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, and the new object made next reads only that
        // content.
        write_file(file_, c.bytes);
        auto loaded = updates();
        EXPECT_EQ(loaded->enabled(), c.enabled);
        // Exact comparison is intended: the decimal text in the file and the literal in the table
        // must give the same double, and infinity equals itself.
        EXPECT_EQ(loaded->last(), c.last);
        EXPECT_FALSE(loaded->running());
    }
}

TEST_F(UpdatesTest, WhatCannotBeReadAsAFileGivesTheDefaultsWithoutWaiting) {
    constexpr std::size_t limit = 1 << 20;  // far above any real preference file
    const std::string on = "{\"checkUpdates\": true}";
    // Trailing spaces are valid JSON, so size alone decides. The text has 22 bytes; padding to
    // 1048576 adds 1048554 spaces and still loads, and one more byte gives the defaults.
    auto padded = [&](std::size_t size) { return on + std::string(size - on.size(), ' '); };
    struct Case {
        const char* name;
        // Puts something at file_, which is free at that moment because the loop has just
        // recreated the folder.
        std::function<void()> prepare;
        bool enabled;
    };
    const auto elsewhere = root_ / "elsewhere.json";
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(file_); }, false},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0); }, false},
        {"a link to an endless device",
         [&] { std::filesystem::create_symlink("/dev/zero", file_); }, false},
        {"a dangling link", [&] { std::filesystem::create_symlink(root_ / "missing", file_); },
         false},
        {"one byte over the limit", [&] { write_file(file_, padded(limit + 1)); }, false},
        {"exactly the limit", [&] { write_file(file_, padded(limit)); }, true},
        {"a link to a regular file",
         [&] {
             write_file(elsewhere, on);
             std::filesystem::create_symlink(elsewhere, file_);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder deletes links without touching their targets, so neither /dev/zero
        // nor the file outside the folder is affected.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        c.prepare();
        // The load runs on another thread so that the wait for it can be limited. Opening a FIFO
        // for reading normally blocks until a writer comes, and /dev/zero never ends. The explicit
        // launch policy matters: a deferred call would not start until get().
        auto loading = std::async(std::launch::async, [&] { return updates(); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits";
            // Let a reader stuck on the FIFO see a writer come and go, so the test can end.
            int writer = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        try {
            // get() rethrows what the load threw on its thread. Catching it here records the
            // failure and lets the remaining cases run.
            auto loaded = loading.get();
            EXPECT_EQ(loaded->enabled(), c.enabled);
            EXPECT_EQ(loaded->last(), 0);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the load failed: " << e.what();
        }
    }
}

// JSON has no number for these values, so they are kept as strings. Loading ignores blanks and
// letter case, and saving writes one fixed spelling: " -Infinity " comes back as "-inf".
TEST_F(UpdatesTest, InfinityAndNanStringsLoadAndSurviveASave) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"inf\"", "\"inf\""}, {"\" -Infinity \"", "\"-inf\""}, {"\"NaN\"", "\"nan\""}};
    for (auto [stored, written] : cases) {
        SCOPED_TRACE(stored);
        write_file(file_, std::string("{\"checkUpdates\": false, \"lastCheck\": ") + stored + "}");
        auto loaded = updates();
        EXPECT_FALSE(std::isfinite(loaded->last()));
        // The switch is used here for its side effect, since it rewrites the file with the loaded
        // lastCheck.
        loaded->toggle();
        EXPECT_EQ(read_file(file_),
                  std::string("{\"checkUpdates\": true, \"lastCheck\": ") + written + "}");
        auto reread = updates();
        EXPECT_TRUE(reread->enabled());
        // NaN is unequal even to itself, so the two objects are compared by isnan, and by value
        // only for the infinities, where the sign counts.
        EXPECT_EQ(std::isnan(reread->last()), std::isnan(loaded->last()));
        if (!std::isnan(loaded->last())) {
            EXPECT_EQ(reread->last(), loaded->last());
        }
    }
}

// The writer gives the shortest digits that read back to the same double, and keeps ".0" on whole
// values. Small values turn to exponent form below 0.0001, so 0.00001 becomes 1e-05, and large
// ones from 1e16, while 1e15 is still written out. The exponent has a sign and at least two
// digits. The table ends with the largest double and the smallest positive one.
TEST_F(UpdatesTest, SaveWritesTheExactBytesOfTheFormat) {
    // The stored lastCheck, and how the writer gives it back after a toggle.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0.0"},
        {"42", "42.0"},
        {"12.5", "12.5"},
        {"1700000000.123456", "1700000000.123456"},
        {"0.1", "0.1"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"0.000015", "1.5e-05"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e+16"},
        {"123456789012345678", "1.2345678901234568e+17"},
        {"-2.5", "-2.5"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
    };
    for (auto [stored, written] : cases) {
        SCOPED_TRACE(stored);
        write_file(file_, std::string("{\"checkUpdates\": false, \"lastCheck\": ") + stored + "}");
        auto loaded = updates();
        loaded->toggle();
        EXPECT_EQ(read_file(file_),
                  std::string("{\"checkUpdates\": true, \"lastCheck\": ") + written + "}");
        // A third check beside the bytes: nothing of the value is lost on the way through the
        // text.
        EXPECT_EQ(updates()->last(), loaded->last()) << "reads back to the same value";
    }
}

TEST_F(UpdatesTest, NoFileMeansDefaultsAndNothingIsCreatedUntilASave) {
    auto fresh = updates();
    EXPECT_FALSE(fresh->enabled());
    EXPECT_EQ(fresh->last(), 0);
    EXPECT_EQ(fresh->path(), file_);
    // The parent folder is tested too, so neither constructing the object nor asking for its path
    // may create anything.
    EXPECT_FALSE(std::filesystem::exists(root_ / "config"));

    // A never-stamped last is the integer 0; the folders appear with the first save.
    fresh->toggle();
    // Written as 0 and not 0.0. A zero loaded from a file becomes 0.0 on saving, so the two zeros
    // are told apart.
    EXPECT_EQ(read_file(file_), "{\"checkUpdates\": true, \"lastCheck\": 0}");
    struct stat status {};
    ASSERT_EQ(stat(folder_.c_str(), &status), 0);
    // The new folder is for its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Only a failed save posts an event; a successful switch stays silent.
    EXPECT_TRUE(events_->empty());
    fresh->toggle();
    EXPECT_EQ(read_file(file_), "{\"checkUpdates\": false, \"lastCheck\": 0}");
}

TEST_F(UpdatesTest, SaveReplacesTheFileAtomicallyAndLeavesNoTemporaryFile) {
    write_file(file_, "{\"checkUpdates\": false, \"lastCheck\": 7.5}");
    // A temporary file of the same name left by an earlier run is replaced, and a link there
    // is not followed.
    auto temporary = folder_ / ("preferences." + std::to_string(getpid()) + ".tmp");
    auto elsewhere = root_ / "elsewhere";
    write_file(elsewhere, "untouched");
    // The link sits at the name the writer will use, which contains this process's id. Writing
    // through it would change the file elsewhere, which is checked at the end.
    std::filesystem::create_symlink(elsewhere, temporary);
    struct stat old {};
    ASSERT_EQ(stat(file_.c_str(), &old), 0);
    auto loaded = updates();
    loaded->toggle();
    struct stat after {};
    ASSERT_EQ(stat(file_.c_str(), &after), 0);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, old.st_ino) << "a new file renamed into place, not rewritten in place";
    EXPECT_EQ(read_file(file_), "{\"checkUpdates\": true, \"lastCheck\": 7.5}");
    // symlink_status does not follow links, so a leftover link would be noticed even if its target
    // were missing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    EXPECT_EQ(read_file(elsewhere), "untouched");
}

TEST_F(UpdatesTest, ToggleThatCannotSaveRestoresTheOldValueAndPostsOneMessage) {
    // The configuration folder cannot be created: a file stands where a parent folder should.
    write_file(root_ / "config" / "Tessaridge", "not a folder");
    // The load itself succeeds with the defaults; the obstacle matters only when a save tries to
    // create folders.
    auto blocked = updates();
    blocked->toggle();
    // Memory must match what a later start would load, so the failed switch is taken back.
    EXPECT_FALSE(blocked->enabled());
    auto queued = events_->drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0],
              (DesktopEvent{"message", std::string("Your update preference could not be saved.")}));
    // save() reports the same failure by throwing, whereas toggle() handles it and turns it into
    // the queued message.
    EXPECT_THROW(blocked->save(), host::OSError);
}

TEST_F(UpdatesTest, AWriteThatFailsHalfwayKeepsThePreviousFile) {
    const std::string previous = "{\"checkUpdates\": false, \"lastCheck\": 3.0}";
    write_file(file_, previous);
    // The module is loaded before the fork, so the child inherits the ready table and does no
    // loading under the file-size limit.
    const trayhold::Api& table = api();
    // A file-size limit of ten bytes stands in for a full disk, in a child process so the
    // limit ends with it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that passes the limit. Ignored, it lets the write
        // fail with an error that the code can handle.
        signal(SIGXFSZ, SIG_IGN);
        // The new text has 40 bytes, so writing must break off after ten, when a partial file
        // already exists.
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto events = std::make_shared<DesktopEvents>();
        auto loaded = table.make_updates(events);
        loaded->toggle();
        // Assertions in a child do not reach the parent's test result, so both conditions are
        // folded into the exit status. _exit also skips the test program's own cleanup.
        _exit(!loaded->enabled() && events->size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the toggle was rolled back with one message";
    EXPECT_EQ(read_file(file_), previous);
    // The temporary name holds the writer's process id, here the child's, so the parent has to
    // build it from the fork's result.
    EXPECT_FALSE(
        std::filesystem::exists(folder_ / ("preferences." + std::to_string(child) + ".tmp")));
}

// Holds because a save writes a separate file and renames it over the old one, and a rename
// replaces the name in one step. Only checkUpdates differs between the two texts, so any third
// content is a torn write.
TEST_F(UpdatesTest, ReadersAndKilledWritersOnlyEverSeeTheOldOrTheNewFile) {
    const std::string off = "{\"checkUpdates\": false, \"lastCheck\": 5.5}";
    const std::string on = "{\"checkUpdates\": true, \"lastCheck\": 5.5}";
    write_file(file_, off);
    const trayhold::Api& table = api();
    for (int round = 0; round < 10; ++round) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            auto updates = table.make_updates(std::make_shared<DesktopEvents>());
            // Never returns; the child goes on saving until the parent kills it.
            for (;;) updates->toggle();
        }
        int torn = 0;
        std::string example;
        // The number of reads grows from 100 to 433 over the ten rounds, so the kill lands at
        // different points of the writer's work.
        for (int read = 0; read < 100 + round * 37; ++read) {
            std::string seen = read_file(file_);
            if (seen != off && seen != on) ++torn, example = seen;
        }
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up and may stop between
        // writing and renaming.
        kill(writer, SIGKILL);
        // Once the child is reaped no further write can happen, so the next read sees its final
        // state. The next round's writer starts from whichever of the two texts was left.
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(torn, 0) << "e.g. '" << example << "'";
        std::string left = read_file(file_);
        EXPECT_TRUE(left == off || left == on) << left;
    }
}

TEST_F(UpdatesTest, FinishedStampsLastAndSavesOnlyWhenChecksAreOn) {
    auto off = updates();
    // The clock is read on both sides of the call, so the stamp must lie between the two readings.
    double before = now_seconds();
    off->finished();
    EXPECT_FALSE(off->running());
    EXPECT_GE(off->last(), before);
    EXPECT_LE(off->last(), now_seconds());
    EXPECT_FALSE(std::filesystem::exists(file_)) << "checks off: the new time stays in memory";
    off->toggle();  // reaches the file with the next successful switch
    // The comparison is exact because the saved text reads back to the same double.
    EXPECT_EQ(updates()->last(), off->last());

    // A new object, which takes its enabled state from the file just saved and not from the object
    // above.
    auto on = updates();
    ASSERT_TRUE(on->enabled());
    on->finished();
    EXPECT_EQ(updates()->last(), on->last());

    // With checks on, a failed save is ignored and the stamp stays in memory.
    std::filesystem::remove_all(root_ / "config");
    // Replaces the folder with a file, so the next save cannot create its path.
    write_file(root_ / "config" / "Tessaridge", "not a folder");
    double previous = on->last();
    on->finished();
    // Not strictly greater, because two readings of the clock may be equal.
    EXPECT_GE(on->last(), previous);
    // Unlike a failed toggle, which someone asked for, this failure posts no message.
    EXPECT_TRUE(events_->empty());
}

}  // namespace
