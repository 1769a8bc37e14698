// The runtime missing from the installed layout (Windows): the test re-runs a copy of itself
// placed in a copy of dist/ without onnxruntime.dll, with a search path that holds nothing
// else, so that no folder the system searches has the runtime.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "engine/test_images.h"
#include "host/errors.h"
#include "host/module.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::GREY;
using engine_test::TempDir;
namespace fs = std::filesystem;

TEST(Runtime, MissingRuntimeIsAnImportError) {
    const wchar_t* const MARK = L"ENGINE_TEST_WITHOUT_RUNTIME";
    if (const wchar_t* copy = _wgetenv(MARK)) {
        // The re-run: neither "beside the module" nor the search path has the runtime.
        ASSERT_EQ(BUNDLED_MODELS, fs::canonical(copy) / "models");
        Sessions sessions;
        EXPECT_THROW(evaluate(imaging::Image::solid(384, 384, GREY), nullptr, sessions),
                     host::ImportError);
        EXPECT_TRUE(sessions.empty());
        EXPECT_FALSE(host::library_loaded(NORVANE_ORT_FILE));
        return;
    }
    TempDir copy;
    // The modules and libraries of dist/, and what the test program has beside it (the test
    // shims that Wine needs), all but the runtime.
    wchar_t original[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, original, MAX_PATH), 0u);
    for (const fs::path& folder : {fs::path(NORVANE_DIST_DIR), fs::path(original).parent_path()}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const fs::path name = entry.path().filename();
            if (entry.is_regular_file() && name.extension() == ".dll" && name != NORVANE_ORT_FILE)
                fs::copy_file(entry.path(), copy.path() / name, fs::copy_options::skip_existing);
        }
    }
    fs::create_directory(copy.path() / "models");

    // The child's environment: this one with the copy as the only folder on the search path
    // besides the system's.
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    std::wstring environment;
    for (const wchar_t* e = GetEnvironmentStringsW(); *e; e += wcslen(e) + 1) {
        if (_wcsnicmp(e, L"PATH=", 5) != 0 && _wcsnicmp(e, L"WINEPATH=", 9) != 0)
            environment.append(e).push_back(L'\0');
    }
    environment.append(L"PATH=" + copy.path().wstring() + L";" + system).push_back(L'\0');
    environment.append(std::wstring(MARK) + L"=" + copy.path().wstring()).push_back(L'\0');
    environment.push_back(L'\0');

    const std::wstring self = (copy.path() / fs::path(original).filename()).wstring();
    fs::copy_file(original, self);
    std::wstring command =
        L"\"" + self + L"\" --gtest_filter=Runtime.MissingRuntimeIsAnImportError";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), copy.path().c_str(),
                               &startup, &child));
    WaitForSingleObject(child.hProcess, 120000);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(status, 0u) << "the run without a runtime failed";
}

}  // namespace
