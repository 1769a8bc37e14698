/*
 * Checks module loading, library paths, digests, error kinds and the thread queue of the host
 * library by results visible from outside. Module entries report through a counter or an
 * exception, file digests are compared with digests of the same bytes held in a string, and the
 * queue carries numbers from a producer thread to the test thread. The loader's record of a module
 * name outlives the call that made it, so each loader test uses a name of its own.
 */
#include "host/module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/digest.h"
#include "host/errors.h"
#include "host/event_flag.h"
#include "host/fifo.h"
#include "host/host_info.h"
#include "host/paths.h"

namespace {

// The entry takes no arguments and returns nothing, so this count is how the test sees that it
// ran.
int entry_runs = 0;
void counting_entry() {
    ++entry_runs;
}
void failing_entry() {
    throw host::RuntimeError("pattern did not compile");
}

TEST(ModuleLoader, RunsAnEntryOnceAndRefusesASecondInitialisation) {
    host::initialise_module("counting", counting_entry);
    EXPECT_EQ(entry_runs, 1);
    EXPECT_TRUE(host::module_initialised("counting"));
    // The second call throws without reaching the entry, which is why the count stays at 1 below.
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
    // An entry that throws leaves its name unregistered, although the entry had already started.
    EXPECT_FALSE(host::module_initialised("failing"));
}

TEST(ModuleLoader, AMissingLibraryOrSymbolIsAnImportError) {
    const std::string missing = host::module_file_name("norvane_does_not_exist");
    EXPECT_THROW(host::Library::open(missing), host::ImportError);
    EXPECT_THROW(
        host::load_module("does_not_exist", reinterpret_cast<const void*>(&counting_entry)),
        host::ImportError);
    // The system's C library, by its file name on this system.
    auto libc = host::Library::open(NORVANE_TEST_C_LIBRARY);
    EXPECT_NE(libc.symbol("strlen"), nullptr);
    try {
        libc.symbol("norvane_no_such_symbol");
        ADD_FAILURE() << "expected an import error";
    } catch (const host::ImportError& e) {
        // The macro is joined to the text before it at compile time, so it has to be a string
        // literal.
        EXPECT_EQ(std::string(e.what()),
                  "cannot import name norvane_no_such_symbol from " NORVANE_TEST_C_LIBRARY);
    }
    EXPECT_TRUE(host::library_loaded(NORVANE_TEST_C_LIBRARY));
    EXPECT_FALSE(host::library_loaded(missing));
}

TEST(Paths, LibraryDirectoryIsAbsoluteWithoutLinks) {
    // An object that lives in the host library. (The address of one of its functions, taken
    // here, may be this program's own import stub on Windows.)
    auto dir = host::library_directory(static_cast<const void*>(&host::host_info()));
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(dir, std::filesystem::canonical(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / host::module_file_name("norvane_host")));
    EXPECT_EQ(host::executable_path().stem(), "host_test");
}

TEST(Digest, MatchesKnownVectorsWholeAndInChunks) {
    EXPECT_EQ(host::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(host::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto path = std::filesystem::temp_directory_path() / "norvane_digest_test.bin";
    // Files read in chunks of 1000 bytes: empty, exactly three chunks, a short last chunk.
    for (std::size_t size : {std::size_t(0), std::size_t(3000), std::size_t(3007)}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        // The bytes repeat every 251 and 1000 is no multiple of that, so the full chunks differ
        // and swapping or repeating one would change the digest.
        for (std::size_t i = 0; i < size; ++i) content[i] = char(i * 7 % 251);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is hashed.
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(host::sha256_file(path, 1000), host::sha256_hex(content));
    }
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
        // Set after the last put, so a successful wait means that all 100 numbers are queued and a
        // single drain can take them.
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
