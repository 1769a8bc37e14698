// The crypto library is opened by the first digest, not with the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "host/digest.h"
#include "host/module.h"

namespace {

TEST(CryptoLibrary, IsOpenedByTheFirstDigestsFromAnyNumberOfThreads) {
    // In a fresh process, so that no earlier test has opened it. Several threads ask for the
    // first digest at once: each gets it right, and the library's set-up happens once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (host::library_loaded(NORVANE_CRYPTO_LIBRARY)) std::_Exit(2);
            constexpr int count = 6;
            std::vector<std::string> digests(count);
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i)
                threads.emplace_back([&digests, i] { digests[i] = host::sha256_hex("abc"); });
            for (std::thread& thread : threads) thread.join();
            for (const std::string& digest : digests)
                if (digest != "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
                    std::_Exit(3);
            std::_Exit(host::library_loaded(NORVANE_CRYPTO_LIBRARY) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
