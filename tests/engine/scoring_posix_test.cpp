// The runtime missing from the installed layout, in a process whose library search (through
// LD_LIBRARY_PATH) finds the core module in a copy of that layout without the runtime.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/test_images.h"
#include "host/errors.h"
#include "host/module.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::GREY;
using engine_test::TempDir;
namespace fs = std::filesystem;

extern "C" char** environ;

TEST(Runtime, MissingRuntimeIsAnImportError) {
    const char* const MARK = "ENGINE_TEST_WITHOUT_RUNTIME";
    if (const char* copy = std::getenv(MARK)) {
        // The re-run below: the core module was loaded from a copy of the installed layout
        // that lacks the runtime, so neither "beside the module" nor the search path has it.
        ASSERT_EQ(BUNDLED_MODELS, fs::canonical(copy) / "models");
        Sessions sessions;
        EXPECT_THROW(evaluate(imaging::Image::solid(384, 384, GREY), nullptr, sessions),
                     host::ImportError);
        EXPECT_TRUE(sessions.empty());
        EXPECT_FALSE(host::library_loaded("libonnxruntime.so.1"));
        return;
    }
    TempDir copy;
    for (const auto& entry : fs::directory_iterator(NORVANE_DIST_DIR)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".so") != std::string::npos &&
            name != "libonnxruntime.so.1")
            fs::copy_file(entry.path(), copy.path() / name);
    }
    fs::create_directory(copy.path() / "models");
    // The test binary finds its libraries through RUNPATH, which LD_LIBRARY_PATH overrides.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=Runtime.MissingRuntimeIsAnImportError";
    std::vector<std::string> variables{std::string(MARK) + "=" + copy.path().string(),
                                       "LD_LIBRARY_PATH=" + copy.path().string()};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.push_back(*e);
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run without a runtime failed";
}

}  // namespace
