// The cache at program start: folders of processes that are gone are
// removed, the folder of a process that still runs is left alone. Each start
// is a process of its own (this test binary, run again for one case).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <urlmon/options.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The second process: makes its cache folder and prints it.
TEST(UrlmonCache, StartInAProcessOfItsOwn) {
    if (!std::getenv("URLMON_CACHE_CHILD")) GTEST_SKIP() << "run by StaleFoldersGoLiveOnesStay";
    std::string folder = urlmon::CacheFolder();
    ASSERT_FALSE(folder.empty());
    std::ofstream(std::getenv("URLMON_CACHE_CHILD")) << folder;
}

TEST(UrlmonCache, StaleFoldersGoLiveOnesStay) {
    fs::path home = fs::temp_directory_path() / ("urlmon_cache_" + std::to_string(::getpid()));
    fs::path root = home / "netdiag";
    fs::create_directories(root / "gone-1");
    std::ofstream(root / "gone-1" / ".lock");
    std::ofstream(root / "gone-1" / "1-page.html") << "old";
    fs::create_directories(root / "running-1");
    std::ofstream(root / "running-1" / "2-video.mp4") << "being written";
    int lock = ::open((root / "running-1" / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);  // as a running instance holds it

    fs::path answer = home / "answer.txt";
    std::string command = "XDG_CACHE_HOME='" + home.string() + "' URLMON_CACHE_CHILD='" +
                          answer.string() + "' " + fs::read_symlink("/proc/self/exe").string() +
                          " --gtest_filter=UrlmonCache.StartInAProcessOfItsOwn >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string folder;
    std::ifstream(answer) >> folder;
    EXPECT_EQ(folder.rfind((root / "").string(), 0), 0u) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(root / "gone-1"));
    EXPECT_TRUE(fs::exists(root / "running-1" / "2-video.mp4"));

    ::close(lock);
    fs::remove_all(home);
}

}  // namespace
