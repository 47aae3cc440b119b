// The desktop folder from a user-dirs.dirs of our own, in a home folder of
// our own.
#include <gtest/gtest.h>
#include <kernel/utf8.h>
#include <shell/folders.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "saved_variable.h"

namespace {

namespace fs = std::filesystem;
using shelltest::SavedVariable;

// Each test gets a fresh, empty home from mkdtemp, with HOME pointing at it and XDG_CONFIG_HOME
// cleared. This way only the user-dirs.dirs written here can be found.
class SpecialFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "shell-home-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { fs::remove_all(home_); }

    void WriteUserDirs(const fs::path& configFolder, std::string text) {
        // @HOME@ becomes the absolute home path, for values written without $HOME; 6 is the
        // marker's length.
        for (std::size_t at; (at = text.find("@HOME@")) != std::string::npos;)
            text.replace(at, 6, home_.string());
        fs::create_directories(configFolder);
        std::ofstream(configFolder / "user-dirs.dirs") << text;
    }
    // The desktop folder as the shell reports it, or nullopt when it fails.
    std::optional<fs::path> Desktop(BOOL create = FALSE) {
        // MAX_PATH wide characters: a longer folder makes the call fail, as the last test checks.
        wchar_t path[MAX_PATH] = {};
        if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, create)) return std::nullopt;
        return fs::path(utf8::FromWide(path));
    }

    // Restored when the fixture is destroyed, which happens after TearDown has removed the home
    // folder.
    SavedVariable savedHome_{"HOME"};
    SavedVariable savedConfig_{"XDG_CONFIG_HOME"};
    fs::path home_;
};

struct UserDirsCase {
    const char* what;
    const char* userDirs;  // ~/.config/user-dirs.dirs, or none
    const char* desktop;   // the folder that exists, relative to the home folder
};

TEST_F(SpecialFolder, DesktopFromUserDirsElseHomeDesktop) {
    const std::array<UserDirsCase, 6> cases{{
        {"home-relative", "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "桌面"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR=\"@HOME@/on disk/desk\"\n",
         "on disk/desk"},
        {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/my \\\"desk\\\"/\"\n", "my \"desk\""},
        {"last assignment wins", "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "b"},
        {"relative value ignored", "XDG_DESKTOP_DIR=\"elsewhere\"\n", "Desktop"},
        {"no user-dirs.dirs", nullptr, "Desktop"},
    }};
    // Each case is checked twice: while its folder is missing the lookup fails, and once created
    // it must return exactly that path. A wrong fallback therefore shows up as a mismatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no config folder, so one case's file cannot carry into the next.
        fs::remove_all(home_ / ".config");
        if (c.userDirs) WriteUserDirs(home_ / ".config", c.userDirs);
        // In the escaped-quote case the value ends in a slash, which is trimmed, so the folder is
        // home/my "desk".
        const fs::path expected = home_ / c.desktop;
        // Without create, a missing desktop makes the call fail instead of falling back.
        EXPECT_EQ(Desktop(), std::nullopt);  // missing and not created
        EXPECT_FALSE(fs::exists(expected));
        fs::create_directories(expected);
        EXPECT_EQ(Desktop(), expected);
        fs::remove_all(expected);
    }
}

TEST_F(SpecialFolder, ConfigHomeFromEnvironmentAndCreateOnRequest) {
    WriteUserDirs(home_ / "cfg", "XDG_DESKTOP_DIR=\"$HOME/from-config-home\"\n");
    setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    // An absolute XDG_CONFIG_HOME makes cfg/user-dirs.dirs the one read. Without create the folder
    // is missing and the call fails; with create it is made and returned.
    EXPECT_EQ(Desktop(FALSE), std::nullopt);
    EXPECT_EQ(Desktop(TRUE), home_ / "from-config-home");
    EXPECT_TRUE(fs::is_directory(home_ / "from-config-home"));
}

TEST_F(SpecialFolder, TooLongForTheBufferOrOtherFoldersFail) {
    // Three 100-character parts make a path of over 300 characters, beyond MAX_PATH's 260, even
    // though the folder exists.
    const std::string part(100, 'd');
    const std::string deep = part + "/" + part + "/" + part;
    WriteUserDirs(home_ / ".config", "XDG_DESKTOP_DIR=\"$HOME/" + deep + "\"\n");
    fs::create_directories(home_ / deep);
    EXPECT_EQ(Desktop(), std::nullopt);

    wchar_t path[MAX_PATH] = {};
    // Only the desktop is expected to resolve: documents fails even with create, and so does a
    // null output buffer.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x0005 /* documents */, TRUE));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, nullptr, CSIDL_DESKTOP, TRUE));
}

}  // namespace
