// The model file checks where POSIX permissions make a file unreadable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "engine/test_images.h"
#include "host/errors.h"
#include "norvane_app/engine/engine.h"

namespace {

TEST(Checksum, UnreadableFileIsAPermissionError) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    engine_test::TempDir dir;
    const auto locked = dir.path() / "locked";
    std::ofstream(locked, std::ios::binary) << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_THROW(engine::checksum(locked), host::PermissionError);
}

}  // namespace
