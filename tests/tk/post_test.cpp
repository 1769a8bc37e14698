/*
 * Exercises handing work from any thread to the thread that runs the Tk event loop. Workers post
 * closures through a Poster, the loop runs them one after another, and the last closure destroys
 * the root window, which ends the loop so that the results can be checked. The closures share
 * plain vectors and counters without a lock because they all run on the loop's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tk/tk.h"

namespace {

// Each closure records its index under its thread's number, so a lost or reordered post shows up
// in that thread's list. Order between threads is left open here.
TEST(Post, KeepsEachThreadsOrderAndLosesNothing) {
    tk::Tk tk;
    constexpr int threads = 4, per_thread = 400;
    std::vector<std::vector<int>> seen(threads);
    int total = 0;
    tk::Poster poster = tk.poster();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                poster.post([&, t, i] {
                    seen[t].push_back(i);
                    // The 1600th closure ends the loop, whichever thread posted it. A lost post
                    // would leave the loop running.
                    if (++total == threads * per_thread) tk.destroy(".");
                });
            }
        });
    }
    tk.main_loop();
    for (auto& w : workers) w.join();
    EXPECT_EQ(total, threads * per_thread);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(per_thread));
        for (int i = 0; i < per_thread; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(Post, OrderAcrossThreadsFollowsTheCalls) {
    // Threads take turns through a shared counter; whichever posts first must run first.
    tk::Tk tk;
    std::atomic<int> next{0};
    std::vector<int> order;
    constexpr int count = 300;
    tk::Poster poster = tk.poster();
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (;;) {
                int n = next.load();
                if (n >= count) return;
                // Busy-waits for its turn: number 4 belongs to thread 1, since 4 % 3 is 1.
                if (n % 3 != t) continue;
                poster.post([&, n] {
                    order.push_back(n);
                    if (n == count - 1) tk.destroy(".");
                });
                // Passes the turn on only after post has returned, so the next thread's call
                // cannot overlap this one and the expected order is exact.
                next.store(n + 1);
            }
        });
    }
    tk.main_loop();
    for (auto& w : workers) w.join();
    ASSERT_EQ(order.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
}

TEST(Post, FailsOnceTheInterpreterIsGone) {
    // Held by pointer so that the interpreter can be ended while the Poster lives on.
    auto tk = std::make_unique<tk::Tk>();
    tk::Poster poster = tk->poster();
    bool ran = false;
    poster.post([&] { ran = true; });  // queued, never run: dropped with the interpreter
    EXPECT_TRUE(poster.alive());
    tk.reset();
    EXPECT_FALSE(poster.alive());
    try {
        poster.post([] {});
        FAIL() << "post after the interpreter went";
    } catch (const host::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "the Tk interpreter is gone");
    }
    // The refusal must also hold off the GUI thread, where posters are normally used.
    std::thread other([&] { EXPECT_THROW(poster.post([] {}), host::RuntimeError); });
    other.join();
    // A new interpreter on this thread does not run the old one's leftovers.
    tk::Tk next;
    next.update();
    EXPECT_FALSE(ran);
}

TEST(Post, WorkPostedFromTheGuiThreadRunsLater) {
    tk::Tk tk;
    std::vector<int> order;
    tk.post([&] {
        order.push_back(1);
        tk.post([&] {
            order.push_back(3);
            tk.destroy(".");
        });
        // Runs before the inner closure because posting from the GUI thread only queues; running
        // it at once would give 1, 3, 2.
        order.push_back(2);
    });
    EXPECT_TRUE(order.empty());
    tk.main_loop();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
