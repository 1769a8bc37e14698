// What only a POSIX system has: named pipes, and one environment that every thread shares.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

namespace {

TEST(ImageOpen, PipeIsRefusedWithoutReading) {
    imaging_test::TempDir dir;
    // A named pipe without a writer: opening it the ordinary way would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    EXPECT_THROW(imaging::Image::open(dir / "pipe.png"), imaging::ImageError);
}

// Images are opened on worker threads while the main thread starts the toolkit, which reads
// the whole environment: the image library, started by the first image, must not write to the
// environment then. Its home was set as the library loaded, to the folder installed beside it.
// (Each case runs in a process of its own, so this open is the library's first.)
TEST(ImageOpen, TheFirstImageLeavesTheEnvironmentAsItWas) {
    const char* home = std::getenv("VIPSHOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(std::filesystem::path(home), std::filesystem::path(NORVANE_DIST_DIR) / "imaging");

    std::vector<std::string> before;
    for (char** entry = environ; *entry; ++entry) before.emplace_back(*entry);
    char** const array_before = environ;

    imaging_test::TempDir dir;
    imaging_test::write_file(
        dir / "first.bmp", imaging_test::bmp_file(std::vector<std::uint8_t>(4 * 3 * 3, 90), 4, 3));
    EXPECT_EQ(imaging::Image::open(dir / "first.bmp").width(), 4);

    std::vector<std::string> after;
    for (char** entry = environ; *entry; ++entry) after.emplace_back(*entry);
    EXPECT_EQ(environ, array_before) << "the environment's array was replaced";
    EXPECT_EQ(after, before);
}

}  // namespace
