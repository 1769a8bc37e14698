// The model file checks where a file held open without sharing is unreadable (Windows).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "engine/test_images.h"
#include "host/errors.h"
#include "norvane_app/engine/engine.h"

namespace {

TEST(Checksum, FileHeldWithoutSharingIsAnOsError) {
    engine_test::TempDir dir;
    const auto locked = dir.path() / "locked";
    std::ofstream(locked, std::ios::binary) << "x";
    // Share mode 0 refuses every other open while the handle lives. The temporary stream above has
    // already closed the file, or this call would fail itself.
    HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(engine::checksum(locked), host::OSError);
    // Released before the folder is removed; the digest below then shows that only the handle
    // stood in the way.
    CloseHandle(held);
    EXPECT_EQ(engine::checksum(locked),
              "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
}

}  // namespace
