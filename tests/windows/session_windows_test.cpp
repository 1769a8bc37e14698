#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trayhold/session.h"
#include "win_support.h"

namespace {

using Words = std::vector<std::string>;

constexpr long PRIMARY = 11;
constexpr long FORWARDED = 10;

class SessionWindows : public ::testing::Test {
  protected:
    std::wstring peer = wintest::program_folder() + L"\\session_peer.exe";

    // A later launch in a process of its own; returns its exit code.
    long launch(const std::wstring& command) { return wintest::run(peer, {command}); }
};

TEST_F(SessionWindows, FirstLaunchIsPrimaryAndLaterLaunchesForwardTheirWord) {
    auto session = trayhold::open_session("open");
    ASSERT_TRUE(session->primary());
    EXPECT_EQ(session->poll(), Words{});  // the primary forwards nothing to itself

    EXPECT_EQ(launch(L"open"), FORWARDED);
    EXPECT_EQ(session->poll(), Words{"open"});
    EXPECT_EQ(session->poll(), Words{});

    EXPECT_EQ(launch(L"crop"), FORWARDED);
    EXPECT_EQ(launch(L"crop"), FORWARDED);
    EXPECT_EQ(session->poll(), Words{"crop"});  // two signals before a poll yield one

    EXPECT_EQ(launch(L"background"), FORWARDED);
    EXPECT_EQ(session->poll(), Words{});
    session->close();
}

TEST_F(SessionWindows, QuitEventFromOutsideAndAllThreeWordsInOrder) {
    auto session = trayhold::open_session("background");
    ASSERT_TRUE(session->primary());

    HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\Tessaridge.Norvane.0.9.quit");
    ASSERT_NE(quit, nullptr);
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_EQ(session->poll(), Words{"quit"});

    EXPECT_EQ(launch(L"quit"), FORWARDED);
    EXPECT_EQ(launch(L"crop"), FORWARDED);
    EXPECT_EQ(launch(L"open"), FORWARDED);
    EXPECT_EQ(session->poll(), (Words{"open", "crop", "quit"}));
    session->close();
}

TEST_F(SessionWindows, AfterCloseOrTheResidentsDeathANewLaunchIsPrimary) {
    auto first = trayhold::open_session("open");
    ASSERT_TRUE(first->primary());
    EXPECT_EQ(launch(L"open"), FORWARDED);
    first->close();
    first->close();  // a second close is harmless
    EXPECT_EQ(launch(L"open"), PRIMARY);

    // A resident that dies without closing leaves nothing behind.
    wintest::NamedEvent ready(L"resident");
    wintest::Process resident(peer, {L"open", ready.name()});
    ASSERT_TRUE(ready.wait(20000));
    auto later = trayhold::open_session("background");
    EXPECT_FALSE(later->primary());
    later->close();
    resident.kill();
    auto again = trayhold::open_session("open");
    EXPECT_TRUE(again->primary());
    EXPECT_EQ(again->poll(), Words{});  // the forwarding launch's "background" sent nothing
}

TEST_F(SessionWindows, ForwardingLaunchReachesAResidentInAnotherProcess) {
    wintest::NamedEvent ready(L"resident");
    wintest::Process resident(peer, {L"open", ready.name()});
    ASSERT_TRUE(ready.wait(20000));
    auto session = trayhold::open_session("crop");
    EXPECT_FALSE(session->primary());
    // The word waits in the resident's event; take it from there to see it arrived.
    HANDLE crop = OpenEventW(SYNCHRONIZE, FALSE, L"Local\\Tessaridge.Norvane.0.9.crop");
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(WaitForSingleObject(crop, 0), WAIT_OBJECT_0);
    CloseHandle(crop);
    session->close();
}

struct ClashCase {
    const wchar_t* name;  // an object of the wrong kind under one of the session's names
    bool as_event;
};

TEST_F(SessionWindows, ObjectOfAnotherKindUnderASessionNameFailsWithTheWindowsError) {
    const ClashCase cases[] = {
        {L"Local\\Tessaridge.Norvane.0.9.crop", false},
        {L"Local\\Tessaridge.Norvane.0.9.resident", true},
    };
    for (const auto& c : cases) {
        HANDLE squatter = c.as_event ? CreateEventW(nullptr, TRUE, FALSE, c.name)
                                     : CreateMutexW(nullptr, FALSE, c.name);
        ASSERT_NE(squatter, nullptr);
        try {
            trayhold::open_session("open");
            ADD_FAILURE() << "the session was built over an object of another kind";
        } catch (const host::OSError& error) {
            std::string text = error.what();
            EXPECT_EQ(text.rfind("[WinError ", 0), 0u) << text;
            EXPECT_GT(text.size(), std::string("[WinError 6] ").size()) << "no system message";
        }
        CloseHandle(squatter);
        // Nothing of the failed attempt stays: the next launch is primary.
        EXPECT_EQ(launch(L"open"), PRIMARY);
    }
}

}  // namespace
