// Showing a file in the file manager, against a file manager service on a
// private session bus, and the fallback that opens its folder through a
// recording xdg-open (or GIO's default application).
#include <gtest/gtest.h>
#include <kernel/error.h>
#include <kernel/utf8.h>
#include <shell/show_in_folder.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "file_manager_service.h"
#include "saved_variable.h"
#include "session_bus.h"

namespace {

namespace fs = std::filesystem;
using shelltest::FileManagerService;
using shelltest::PrivateSessionBus;
using shelltest::ReadLines;
using shelltest::SavedVariable;

// owner_all makes the script readable, writable and runnable by its owner, replacing any other
// permission bits.
void WriteScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

class ShowFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "shell-show-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "report dir";
        file_ = folder_ / "检测 report#1.txt";
        fs::create_directories(folder_);
        std::ofstream(file_) << "report";
        fs::create_directories(root_ / "bin");
        // The fake xdg-open appends its first argument to a log, one per line; ShowInFolder's
        // fallback is observed through this log.
        WriteScript(root_ / "bin" / "xdg-open",
                    "printf '%s\\n' \"$1\" >> '" + XdgOpenLog().string() + "'\n");
        // The script's folder comes first in PATH, so it shadows any installed xdg-open.
        setenv("PATH", ((root_ / "bin").string() + ":" + savedPathValue_).c_str(), 1);
        // The daemon's bus.conf, socket and log go in root_; the bus is reset in TearDown before
        // root_ is removed.
        bus_.emplace(root_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str(), 1);
    }
    void TearDown() override {
        // The service's connection is closed while the daemon still runs, and both go before their
        // folder is removed.
        service_.reset();
        bus_.reset();
        fs::remove_all(root_);
    }

    void StartFileManager() {
        service_.emplace(bus_->Address(), ShowItemsLog().string());
        ASSERT_TRUE(service_->Ready()) << "the test file manager did not start";
    }
    fs::path ShowItemsLog() const { return root_ / "show-items.log"; }
    fs::path XdgOpenLog() const { return root_ / "xdg-open.log"; }
    std::wstring Wide(const fs::path& path) const { return utf8::ToWide(path.string()); }

    SavedVariable savedPath_{"PATH"};
    SavedVariable savedBus_{"DBUS_SESSION_BUS_ADDRESS"};
    // Read during construction, before SetUp changes PATH; /usr/bin:/bin is used if PATH is unset.
    std::string savedPathValue_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    fs::path root_, folder_, file_;
    // Held in optionals so the bus starts in SetUp, after PATH is set, and both stop in TearDown
    // in a chosen order.
    std::optional<PrivateSessionBus> bus_;
    std::optional<FileManagerService> service_;
};

TEST_F(ShowFile, FileManagerSelectsTheFile) {
    StartFileManager();
    ShowInFolder(Wide(file_).c_str());
    // The service logs on its own thread, so the test waits up to 5 s for the line.
    const auto calls = ReadLines(ShowItemsLog(), 1, 5000);
    ASSERT_EQ(calls.size(), 1u);
    // The temporary folder's name needs no escaping; the file's name does.
    EXPECT_EQ(calls[0],
              "file://" + root_.string() + "/report%20dir/%E6%A3%80%E6%B5%8B%20report%231.txt");
    // With count 0 and timeout 0 the log is read once: empty means xdg-open was never run.
    EXPECT_TRUE(ReadLines(XdgOpenLog(), 0, 0).empty());
}

struct FallbackCase {
    const char* what;
    bool fileManager;
    bool fileExists;
    const char* busAddress;  // null: the private bus
};

TEST_F(ShowFile, FolderIsOpenedWhenTheFileCannotBeSelected) {
    constexpr std::array<FallbackCase, 3> cases{{
        {"no file manager on the bus", false, true, nullptr},
        {"file gone", true, false, nullptr},
        {"no session bus at all", false, true, "unix:path=/nonexistent/bus"},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(XdgOpenLog());
        fs::remove(ShowItemsLog());
        // service_ is reset at the end of each case. Only "file gone" has a file manager, and its
        // ShowItems log must stay empty because parsing fails before any call.
        if (c.fileManager) StartFileManager();
        setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress ? c.busAddress : bus_->Address().c_str(),
               1);
        const fs::path target = c.fileExists ? file_ : folder_ / "gone.txt";
        ShowInFolder(Wide(target).c_str());
        // The fallback opens the containing folder, the path up to the last '/': root/report dir
        // for root/report dir/gone.txt.
        EXPECT_EQ(ReadLines(XdgOpenLog(), 1, 5000), std::vector<std::string>{folder_.string()});
        EXPECT_TRUE(ReadLines(ShowItemsLog(), 0, 0).empty());
        service_.reset();
    }
}

TEST_F(ShowFile, EmptyPathDoesNothing) {
    StartFileManager();
    // An empty string and null both return at the first check, before any lookup.
    ShowInFolder(L"");
    ShowInFolder(nullptr);
    EXPECT_TRUE(ReadLines(ShowItemsLog(), 0, 0).empty());
    EXPECT_TRUE(ReadLines(XdgOpenLog(), 0, 0).empty());
}

TEST_F(ShowFile, ParsedItemsCanBeShownTogetherAndFreed) {
    StartFileManager();
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    std::wstring folderName = Wide(folder_), fileName = Wide(file_), missing = Wide(root_ / "no");
    PIDLIST_RELATIVE folder = nullptr, file = nullptr, none = nullptr;
    // attributes starts non-zero so the test sees the call write 0; eaten must count every
    // character of the folder path.
    ULONG eaten = 0, attributes = 7;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, folderName.data(), &eaten, &folder,
                                        &attributes),
              S_OK);
    EXPECT_EQ(eaten, folderName.size());
    EXPECT_EQ(attributes, 0u);
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, fileName.data(), nullptr, &file, nullptr),
              S_OK);
    // A missing file fails with ERROR_FILE_NOT_FOUND as an HRESULT and leaves the output null.
    EXPECT_EQ(desktop->ParseDisplayName(nullptr, nullptr, missing.data(), nullptr, &none, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(none, nullptr);

    // The same child twice gives two URIs in one call: one log line holding one tab.
    PCUITEMID_CHILD items[] = {file, file};
    EXPECT_EQ(SHOpenFolderAndSelectItems(folder, 2, items, 0), S_OK);
    const auto calls = ReadLines(ShowItemsLog(), 1, 5000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), '\t'), 1);
    EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 0, nullptr, 0), E_INVALIDARG);

    IMalloc* malloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    // Blocks from ParseDisplayName can be freed through SHGetMalloc's IMalloc or through ILFree,
    // as ShowInFolder does.
    malloc->Free(folder);
    malloc->Release();
    ILFree(file);
    desktop->Release();
}

TEST_F(ShowFile, ShellExecuteOpensThroughXdgOpen) {
    // ShellExecuteW reports success as a value above 32 and failure as an SE_ERR code, both in the
    // HINSTANCE.
    auto code = [](HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); };
    const std::wstring folder = Wide(folder_), root = Wide(root_);
    EXPECT_GT(code(ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, 5)), 32);
    // A relative file resolves against the directory argument: "report dir" in root_ is folder_.
    EXPECT_GT(code(ShellExecuteW(nullptr, nullptr, L"report dir", nullptr, root.c_str(), 5)), 32);
    // URLs reach xdg-open unchanged.
    EXPECT_GT(code(ShellExecuteW(nullptr, L"open", L"http://www.site.test/a", nullptr, nullptr, 5)),
              32);
    EXPECT_EQ(
        ReadLines(XdgOpenLog(), 3, 5000),
        (std::vector<std::string>{folder_.string(), folder_.string(), "http://www.site.test/a"}));

    // A missing local path fails with SE_ERR_FNF, and the print verb fails with SE_ERR_NOASSOC.
    EXPECT_EQ(
        code(ShellExecuteW(nullptr, L"open", (folder + L"/gone").c_str(), nullptr, nullptr, 5)),
        SE_ERR_FNF);
    EXPECT_EQ(code(ShellExecuteW(nullptr, L"print", folder.c_str(), nullptr, nullptr, 5)),
              SE_ERR_NOASSOC);
    // The replacement script logs nothing, so the final count of 3 also shows that the missing
    // path and print never ran xdg-open.
    WriteScript(root_ / "bin" / "xdg-open", "exit 4\n");  // no application for it
    EXPECT_EQ(code(ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, 5)),
              SE_ERR_NOASSOC);
    EXPECT_EQ(ReadLines(XdgOpenLog(), 0, 0).size(), 3u);
}

TEST_F(ShowFile, WithoutXdgOpenTheDefaultApplicationOfGioOpens) {
    // A desktop of our own: one application, the default for folders.
    SavedVariable saved[] = {SavedVariable("XDG_DATA_HOME"), SavedVariable("XDG_DATA_DIRS"),
                             SavedVariable("XDG_CONFIG_HOME"), SavedVariable("XDG_CONFIG_DIRS")};
    const fs::path applications = root_ / "data" / "applications";
    fs::create_directories(applications);
    fs::create_directories(root_ / "config");
    WriteScript(root_ / "recorder.sh",
                "printf '%s\\n' \"$1\" >> '" + (root_ / "gio.log").string() + "'\n");
    std::ofstream(applications / "recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
        << (root_ / "recorder.sh").string() << " %u\nMimeType=inode/directory;\n";
    std::ofstream(root_ / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=recorder.desktop\n";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The system data and config dirs point at folders that do not exist, so only the desktop file
    // and mimeapps.list written here are found.
    setenv("XDG_DATA_DIRS", (root_ / "no-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "no-config").c_str(), 1);
    // A PATH without xdg-open leaves GIO's default application as the way to open.
    setenv("PATH", (root_ / "no-bin").c_str(), 1);
    // GIO announces launches on the session bus through a shared connection
    // that would end the process when our private bus goes; give it none.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);

    // The file is missing, so its folder is opened; recorder.sh receives it through %u.
    ShowInFolder(Wide(folder_ / "gone.txt").c_str());
    // GIO hands local files to the application as paths.
    EXPECT_EQ(ReadLines(root_ / "gio.log", 1, 5000), std::vector<std::string>{folder_.string()});
    EXPECT_TRUE(ReadLines(XdgOpenLog(), 0, 0).empty());
}

}  // namespace
