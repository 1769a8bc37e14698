#include "host/module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/digest.h"
#include "host/errors.h"
#include "host/event_flag.h"
#include "host/fifo.h"
#include "host/paths.h"

namespace {

int entry_runs = 0;
void counting_entry() { ++entry_runs; }
void failing_entry() { throw host::RuntimeError("pattern did not compile"); }

TEST(ModuleLoader, RunsAnEntryOnceAndRefusesASecondInitialisation) {
    host::initialise_module("counting", counting_entry);
    EXPECT_EQ(entry_runs, 1);
    EXPECT_TRUE(host::module_initialised("counting"));
    EXPECT_THROW(host::initialise_module("counting", counting_entry), host::ImportError);
    EXPECT_EQ(entry_runs, 1);
}

TEST(ModuleLoader, AFailingEntryFailsTheLoadWithItsOwnError) {
    try {
        host::initialise_module("failing", failing_entry);
        FAIL() << "expected the entry's error";
    } catch (const host::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "pattern did not compile");
    }
    EXPECT_FALSE(host::module_initialised("failing"));
}

TEST(ModuleLoader, AMissingLibraryOrSymbolIsAnImportError) {
    EXPECT_THROW(host::Library::open("libnorvane_does_not_exist.so"), host::ImportError);
    EXPECT_THROW(host::load_module("does_not_exist", reinterpret_cast<const void*>(&counting_entry)),
                 host::ImportError);
    auto libc = host::Library::open("libc.so.6");
    EXPECT_NE(libc.symbol("strlen"), nullptr);
    EXPECT_THROW(libc.symbol("norvane_no_such_symbol"), host::ImportError);
    EXPECT_TRUE(host::library_loaded("libc.so.6"));
    EXPECT_FALSE(host::library_loaded("libnorvane_does_not_exist.so"));
}

TEST(Paths, LibraryDirectoryIsAbsoluteWithoutLinks) {
    auto dir = host::library_directory(reinterpret_cast<const void*>(&host::initialise_module));
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(dir, std::filesystem::canonical(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / "libnorvane_host.so"));
    EXPECT_EQ(host::executable_path().filename(), "host_test");
}

TEST(Digest, MatchesKnownVectorsWholeAndInChunks) {
    EXPECT_EQ(host::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(host::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto path = std::filesystem::temp_directory_path() / "norvane_digest_test.bin";
    std::string content(3 * 1000 + 7, 'x');
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(host::sha256_file(path, 1000), host::sha256_hex(content));
    std::filesystem::remove(path);
    EXPECT_THROW(host::sha256_file(path), host::FileNotFoundError);
}

TEST(Errors, OsErrorKindsFollowErrno) {
    EXPECT_THROW(host::throw_os_error(ENOENT, "x"), host::FileNotFoundError);
    EXPECT_THROW(host::throw_os_error(ECONNREFUSED), host::ConnectionRefusedError);
    EXPECT_THROW(host::throw_os_error(EACCES), host::PermissionError);
    EXPECT_THROW(host::throw_os_error(EIO), host::OSError);
}

TEST(Fifo, HandsItemsAcrossThreadsInOrder) {
    host::Fifo<int> fifo;
    host::EventFlag done;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) fifo.put(i);
        done.set();
    });
    ASSERT_TRUE(done.wait_for(std::chrono::seconds(5)));
    producer.join();
    auto items = fifo.drain();
    ASSERT_EQ(items.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(items[i], i);
    EXPECT_FALSE(fifo.try_get());
    EXPECT_FALSE(fifo.get_for(std::chrono::milliseconds(1)));
}

}  // namespace
