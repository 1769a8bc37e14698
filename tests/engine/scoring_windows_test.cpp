// The runtime missing from the installed layout (Windows): the test re-runs itself with a
// search path that finds the core module in a copy of dist/ without onnxruntime.dll.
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
    for (const auto& entry : fs::directory_iterator(NORVANE_DIST_DIR)) {
        const fs::path name = entry.path().filename();
        if (entry.is_regular_file() && name.extension() == ".dll" && name != NORVANE_ORT_FILE)
            fs::copy_file(entry.path(), copy.path() / name);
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

    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=Runtime.MissingRuntimeIsAnImportError";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                               &child));
    WaitForSingleObject(child.hProcess, 120000);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(status, 0u) << "the run without a runtime failed";
}

}  // namespace
