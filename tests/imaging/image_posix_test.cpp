// What only a POSIX system has: named pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

namespace {

TEST(ImageOpen, PipeIsRefusedWithoutReading) {
    imaging_test::TempDir dir;
    // A named pipe without a writer: opening it the ordinary way would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    EXPECT_THROW(imaging::Image::open(dir / "pipe.png"), imaging::ImageError);
}

}  // namespace
