/*
 * Checks which folder trayhold::config_dir returns on Windows for different environment variables.
 * Environment changes the variables of the test process itself and restores them when it goes out
 * of scope, so one case does not leak into the next. LOCALAPPDATA comes first, then USERPROFILE,
 * and HOMEDRIVE joined with HOMEPATH serves when both are missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/errors.h"
#include "trayhold/config_dir.h"

namespace {

// Sets (or, with nothing, removes) environment variables for one test and puts them back.
class Environment {
public:
    void set(const wchar_t* name, std::optional<std::wstring> value) {
        const wchar_t* old = _wgetenv(name);
        // The old value is copied before the write below, which may invalidate the pointer from
        // _wgetenv.
        saved_.push_back({name, old ? std::optional<std::wstring>(old) : std::nullopt});
        // _wputenv_s removes a variable when its value is empty.
        _wputenv_s(name, value ? value->c_str() : L"");
    }
    ~Environment() {
        // Undone in reverse, so a name set twice ends with its original value: for HOMEDRIVE in
        // the last test, the removal saved second is restored first, then the value saved at the
        // start.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            _wputenv_s(it->first.c_str(), it->second ? it->second->c_str() : L"");
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

TEST(ConfigDirWindows, FollowsLocalAppDataElseTheProfileFolder) {
    struct Case {
        std::optional<std::wstring> local, profile;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\Users\\ana\\AppData\\Local", L"C:\\Users\\ana",
         L"C:\\Users\\ana\\AppData\\Local\\Tessaridge\\Norvane"},
        // A relative value is used as it stands.
        {L"relative\\place", L"C:\\Users\\ana", L"relative\\place\\Tessaridge\\Norvane"},
        // Unset and empty both fall back to the home folder's .config.
        {std::nullopt, L"C:\\Users\\bo", L"C:\\Users\\bo\\.config\\Tessaridge\\Norvane"},
        {L"", L"C:\\Users\\bo", L"C:\\Users\\bo\\.config\\Tessaridge\\Norvane"},
    };
    for (const auto& c : cases) {
        Environment env;
        env.set(L"LOCALAPPDATA", c.local);
        env.set(L"USERPROFILE", c.profile);
        EXPECT_EQ(trayhold::config_dir().wstring(), c.expected);
    }
}

TEST(ConfigDirWindows, WithoutAnyHomeItFailsWithItsText) {
    Environment env;
    env.set(L"LOCALAPPDATA", std::nullopt);
    env.set(L"USERPROFILE", std::nullopt);
    env.set(L"HOMEDRIVE", std::nullopt);
    env.set(L"HOMEPATH", std::nullopt);
    try {
        trayhold::config_dir();
        FAIL() << "expected an error";
    } catch (const host::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Could not determine home directory.");
    }
    env.set(L"HOMEDRIVE", L"D:");
    env.set(L"HOMEPATH", L"\\home\\cy");
    EXPECT_EQ(trayhold::config_dir().wstring(), L"D:\\home\\cy\\.config\\Tessaridge\\Norvane");
}

}  // namespace
