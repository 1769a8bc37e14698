/*
 * Checks the table of bundled models, the file digest, the test a model file must pass before use,
 * and the sigmoid. The table is compared with the files on disk, both installed and in the source
 * tree, and checksum with digests computed in memory. bundled_model is then given damaged variants
 * of a real model in temporary folders, so these tests need the installed models in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/test_images.h"
#include "host/digest.h"
#include "host/errors.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::TempDir;
namespace fs = std::filesystem;

// Binary mode keeps Windows from translating line ends, which would change the digest. The file is
// closed on return, so it can be read straight away.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so callers must check for that.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ModelTable, InstalledAndSourceModelsMatchTheirDigests) {
    // A model rebuilt without its new digest in the table fails here, not at a user's scan.
    ASSERT_EQ(BUNDLED_MODELS, fs::canonical(NORVANE_DIST_DIR) / "models");
    for (const ModelSpec& spec : MODEL_SPECS) {
        SCOPED_TRACE(std::string(spec.file_name));
        EXPECT_EQ(checksum(BUNDLED_MODELS / std::string(spec.file_name)), spec.sha256);
        EXPECT_EQ(checksum(engine_test::source_models() / std::string(spec.file_name)),
                  spec.sha256);
    }
}

// Other tests address the models and their scores by position, so swapping the rows would mix up
// their results.
TEST(ModelTable, RowsInTheirFixedOrder) {
    ASSERT_EQ(MODEL_SPECS[0].display_name, "Veridane v3");
    ASSERT_EQ(MODEL_SPECS[0].file_name, "veridane-v3.onnx");
    ASSERT_EQ(MODEL_SPECS[0].logit_offset, 0.99);
    ASSERT_EQ(MODEL_SPECS[1].display_name, "Frontier Aug '26");
    ASSERT_EQ(MODEL_SPECS[1].file_name, "frontier-aug26.onnx");
    ASSERT_EQ(MODEL_SPECS[1].logit_offset, -0.7403357915937764);
    for (const ModelSpec& spec : MODEL_SPECS) {
        EXPECT_EQ(spec.threshold, 0.65);
        EXPECT_EQ(spec.sha256.size(), 64u);
        // checksum returns lowercase hex and is compared as text, so an uppercase digit in the
        // table would never match.
        EXPECT_EQ(spec.sha256.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    }
}

TEST(Checksum, DigestsWholeFilesAcrossChunkBoundaries) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Two full chunks of 1048576 bytes and 12345 more. The pattern repeats every 251 bytes, which
    // does not divide the chunk size, so the two chunks differ and reading one twice would change
    // the digest.
    std::string large;
    for (std::size_t i = 0; i < (1u << 20) * 2 + 12345; ++i)
        large += static_cast<char>(i * 31 % 251);
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"exactly one chunk", std::string(1 << 20, 'x')},
        {"two chunks and a tail", large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path() / "f", c.bytes);
        EXPECT_EQ(checksum(dir.path() / "f"), host::sha256_hex(c.bytes));
    }
    write_file(dir.path() / "f", "");
    // A literal digest, because the loop above only shows that checksum and host::sha256_hex agree
    // with each other.
    EXPECT_EQ(checksum(dir.path() / "f"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Checksum, MissingFileIsFileNotFound) {
    TempDir dir;
    EXPECT_THROW(checksum(dir.path() / "absent"), host::FileNotFoundError);
}

TEST(BundledModel, RefusesAnythingButTheShippedFile) {
    const ModelSpec& spec = MODEL_SPECS[1];
    const std::string file(spec.file_name);
    const std::string good = read_file(BUNDLED_MODELS / file);
    // An empty read would make the damaged variants below meaningless.
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        void (*make)(const fs::path& path, const std::string& good);
    };
    const Case cases[] = {
        {"missing", [](const fs::path&, const std::string&) {}},
        {"empty", [](const fs::path& p, const std::string&) { write_file(p, ""); }},
        {"truncated",
         [](const fs::path& p, const std::string& g) { write_file(p, g.substr(0, g.size() - 1)); }},
        {"one byte changed",
         [](const fs::path& p, const std::string& g) {
             std::string bad = g;
             // Flipping one bit is certain to change the byte and keeps the length, so a size
             // check alone would not notice it.
             bad[bad.size() / 2] ^= 1;
             write_file(p, bad);
         }},
        {"folder of that name",
         [](const fs::path& p, const std::string&) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the missing file is really absent and
        // create_directory meets no leftover file.
        TempDir dir;
        c.make(dir.path() / file, good);
        try {
            bundled_model(spec, dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const host::RuntimeError& error) {
            EXPECT_STREQ(
                error.what(),
                "Frontier Aug '26 is missing or damaged. Extract a fresh copy of Norvane.");
        }
    }
    // The unchanged bytes are accepted from another folder, so the refusals above come from the
    // damage and not from the place.
    TempDir dir;
    write_file(dir.path() / file, good);
    EXPECT_EQ(bundled_model(spec, dir.path()), dir.path() / file);
    EXPECT_EQ(bundled_model(MODEL_SPECS[0]), BUNDLED_MODELS / "veridane-v3.onnx");
}

TEST(Sigmoid, ExactAtTheEndsWithoutOverflow) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value, expected;
    };
    // log 3 gives 1 / (1 + 1/3) = 0.75. At infinity, exp(x) / (1 + exp(x)) would be infinity over
    // infinity, which is NaN.
    for (const Case& c : {Case{0, 0.5}, Case{-1000, 0.0}, Case{1000, 1.0}, Case{-inf, 0.0},
                          Case{inf, 1.0}, Case{std::log(3.0), 0.75}}) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(sigmoid(c.value), c.expected);
    }
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, so the two ends are compared again
    // exactly.
    EXPECT_EQ(sigmoid(-1000), 0.0);
    EXPECT_EQ(sigmoid(1000), 1.0);
    // The result is about 1e-304, which a double can hold; computing it as 1 - sigmoid(700) would
    // give 0.
    EXPECT_GT(sigmoid(-700), 0.0);  // the small side keeps its precision
    EXPECT_DOUBLE_EQ(sigmoid(-2.5) + sigmoid(2.5), 1.0);
}

}  // namespace
