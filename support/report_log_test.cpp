/*
 * Tests CReportLog's bytes on disk and its failure handling, and MakeReportPath's choice of report
 * names. The fixture gives each process its own temporary folder and pins the clock through
 * SetTimeSource, so stamps are predictable. TearDown closes the report and restores the real
 * clock. The tests cover the entry format and code page 936 conversion, messages longer than the
 * stack buffers, writes outside an open report, truncation on Open, relative paths, two writing
 * threads, and a disk that fills mid-run. They also cover report names drawn by separately started
 * processes that seed rand() alike.
 */
#include "report_log.h"

#include <gtest/gtest.h>
#include <kernel/module.h>
#include <kernel/utf8.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <text/crt_locale.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "report_path.h"

namespace {

namespace fs = std::filesystem;

// FixedTime hands out this time. SetNow zeroes every field first, so only the four stamped fields
// vary.
SYSTEMTIME g_now{};
void FixedTime(SYSTEMTIME* time) { *time = g_now; }
void SetNow(WORD h, WORD m, WORD s, WORD ms) {
    g_now = SYSTEMTIME{};
    g_now.wHour = h;
    g_now.wMinute = m;
    g_now.wSecond = s;
    g_now.wMilliseconds = ms;
}

// Reads the whole file as raw bytes, with no newline translation.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReportLogTest : public ::testing::Test {
protected:
    // SetNow(9, 5, 3, 42) gives the default stamp "[09:05:03:0042]" that most expected texts begin
    // with.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("report_log_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = dir_ / "report.txt";
        CReportLog::SetTimeSource(FixedTime);
        SetNow(9, 5, 3, 42);
    }
    // The report is closed before its folder is removed. A null time source restores GetLocalTime
    // for tests outside this fixture.
    void TearDown() override {
        log_.Close();
        CReportLog::SetTimeSource(nullptr);
        fs::remove_all(dir_);
    }
    // An absolute path, which ResolvePath leaves as it is.
    BOOL OpenLog() { return log_.Open(path_.wstring().c_str()); }
    std::string Contents() const { return ReadAll(path_); }

    fs::path dir_;
    fs::path path_;
    CReportLog log_;
};

// The whole file is compared after each Write. This checks that each entry is on disk once Write
// returns, and that GetLength matches those bytes.
TEST_F(ReportLogTest, EntryBytes) {
    struct Row {
        WORD h, m, s, ms;
        const wchar_t* format;
        const wchar_t* argument;
        std::string bytes;
    };
    // A TAB follows each stamp, and Write adds its own LF after the message's CR LF, hence the
    // "\r\n\n" endings. The 100-hour, 12345 ms row gives "[100:00:07:12345]\t", 18 characters, so
    // Write takes FormatStamp's longer-stamp branch.
    const std::array<Row, 7> rows{{
        {9, 5, 3, 42, L"Test Upload Begin.\r\n", nullptr,
         "[09:05:03:0042]\tTest Upload Begin.\r\n\n"},
        {0, 0, 0, 0, L"no line break", nullptr, "[00:00:00:0000]\tno line break\n"},
        {23, 59, 59, 999, L"Local machine Info\r\n", nullptr,
         "[23:59:59:0999]\tLocal machine Info\r\n\n"},
        {12, 0, 0, 1, L"first\r\n\r\nthird\r\n", nullptr,
         "[12:00:00:0001]\tfirst\r\n\r\nthird\r\n\n"},
        // External text goes in through "%s": its "%" stays literal.
        {1, 2, 3, 4, L"%s\r\n", L"100% done %d %s", "[01:02:03:0004]\t100% done %d %s\r\n\n"},
        // Fields past their range widen as printf's would.
        {100, 0, 7, 12345, L"x", nullptr, "[100:00:07:12345]\tx\n"},
        // Chinese as GBK bytes; a character GBK lacks becomes "?".
        {1, 2, 3, 4, L"%s", L"获取失败\U0001F600",
         "[01:02:03:0004]\t\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc?\n"},
    }};
    ASSERT_TRUE(OpenLog());
    std::string expected;
    for (const Row& row : rows) {
        SetNow(row.h, row.m, row.s, row.ms);
        if (row.argument)
            log_.Write(row.format, row.argument);
        else
            log_.Write(row.format);
        expected += row.bytes;
        // The file on disk ends with the entry just written.
        EXPECT_EQ(Contents(), expected);
        EXPECT_EQ(log_.GetLength(), static_cast<LONG>(expected.size()));
    }
}

TEST_F(ReportLogTest, NumbersAndLongTextAreNotCut) {
    ASSERT_TRUE(OpenLog());
    // Checks %d and %ld first. The 10000 'x' characters and the 3000 Chinese characters both
    // exceed the 2048-character message buffer, and both exceed the 4080 bytes the entry buffer
    // leaves for a message, so both go through the heap.
    log_.Write(L"Speed %d KB/s, %ld bytes, %s\r\n", 512, 123456789L, L"ok");
    const std::wstring longText(10000, L'x');
    log_.Write(L"%s", longText.c_str());
    const std::wstring longChinese(3000, L'中');  // 6000 bytes once converted
    log_.Write(L"%s|", longChinese.c_str());

    std::string gbk;
    // The expected bytes for the long Chinese entry, two per character.
    for (int i = 0; i < 3000; ++i) gbk += "\xd6\xd0";
    EXPECT_EQ(Contents(),
              "[09:05:03:0042]\tSpeed 512 KB/s, 123456789 bytes, ok\r\n\n"
              "[09:05:03:0042]\t" +
                  std::string(10000, 'x') + "\n[09:05:03:0042]\t" + gbk + "|\n");
}

// Before Open and after Close, Write and GetLength act on no file. A second Close returns at once
// because the stream pointer is already null.
TEST_F(ReportLogTest, WritesOutsideAnOpenReportDoNothing) {
    log_.Write(L"before open\r\n");
    EXPECT_EQ(log_.GetLength(), 0);
    ASSERT_TRUE(OpenLog());
    EXPECT_EQ(Contents(), "");
    log_.Write(L"inside\r\n");
    log_.Close();
    log_.Close();  // harmless
    log_.Write(L"after close\r\n");
    EXPECT_EQ(log_.GetLength(), 0);
    EXPECT_EQ(Contents(), "[09:05:03:0042]\tinside\r\n\n");
}

TEST_F(ReportLogTest, OpenTruncatesAndFailsCleanly) {
    { std::ofstream(path_, std::ios::binary) << "old report"; }
    ASSERT_TRUE(OpenLog());
    EXPECT_EQ(log_.GetLength(), 0);
    // Opening again closes the first report and starts over.
    log_.Write(L"one\r\n");
    // The second Open closes the first report and recreates the file, so the entry already written
    // is gone.
    ASSERT_TRUE(OpenLog());
    EXPECT_EQ(Contents(), "");
    log_.Close();

    // A missing folder, an empty path and a null path all return the open flag, which is FALSE for
    // a log never opened. Write and GetLength then do nothing.
    CReportLog failed;
    EXPECT_FALSE(failed.Open((dir_ / "missing" / "report.txt").wstring().c_str()));
    EXPECT_FALSE(failed.Open(L""));
    EXPECT_FALSE(failed.Open(nullptr));
    failed.Write(L"nothing\r\n");
    EXPECT_EQ(failed.GetLength(), 0);
}

TEST_F(ReportLogTest, RelativePathLandsBesideTheExecutable) {
    wchar_t module[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    // The expected place is built as ResolvePath builds it: the folder of GetModuleFileNameW's
    // path plus the bare file name.
    const fs::path expected =
        fs::path(module).parent_path() / ("report_log_rel_" + std::to_string(::getpid()) + ".txt");
    CReportLog log;
    ASSERT_TRUE(log.Open(expected.filename().wstring().c_str()));
    log.Write(L"here\r\n");
    log.Close();
    EXPECT_EQ(ReadAll(expected), "[09:05:03:0042]\there\r\n\n");
    fs::remove(expected);
}

TEST_F(ReportLogTest, ConversionUsesTheChineseLocaleFromTheFirstEntry) {
    // The locale is set to "C" first. Open switches the runtime to "chs", so the Chinese text
    // still comes out as code page 936 bytes.
    crt::setlocale(LC_ALL, "C");
    ASSERT_TRUE(OpenLog());
    log_.Write(L"%s", L"联通");
    EXPECT_EQ(Contents(), "[09:05:03:0042]\t\xc1\xaa\xcd\xa8\n");
}

TEST_F(ReportLogTest, ThreadsWriteWholeEntries) {
    // The real clock makes both threads read time under the lock while the other formats its next
    // entry.
    CReportLog::SetTimeSource(nullptr);  // the real clock, from both threads
    ASSERT_TRUE(OpenLog());
    constexpr int kPerThread = 2000;
    auto writer = [this](const wchar_t* who) {
        for (int i = 0; i < kPerThread; ++i) log_.Write(L"%s entry %d of many words\r\n", who, i);
    };
    std::thread a(writer, L"alpha");
    std::thread b(writer, L"beta");
    a.join();
    b.join();

    const std::string text = Contents();
    // One whole entry. The milliseconds field starts with 0 because real times stay below 1000.
    const std::regex entry(
        R"(\[\d\d:\d\d:\d\d:0\d\d\d\]\t(alpha|beta) entry (\d+) of many words\r\n\n)");
    std::array<int, 2> next{0, 0};
    std::size_t consumed = 0;
    // Each match must begin where the previous one ended, and together the matches must cover the
    // file, so torn or interleaved bytes fail. The per-thread counters check that each thread's
    // entries keep its own order.
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        ASSERT_EQ(static_cast<std::size_t>(it->position()), consumed) << "torn entry";
        consumed += static_cast<std::size_t>(it->length());
        const int who = (*it)[1] == "alpha" ? 0 : 1;
        EXPECT_EQ(std::stoi((*it)[2]), next[who]++);  // each thread's own order kept
    }
    EXPECT_EQ(consumed, text.size());
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
    EXPECT_EQ(log_.GetLength(), static_cast<LONG>(text.size()));
}

// A disk that fills up mid-run, made with the file size limit: the write
// that crosses it is cut short like one on a full disk.
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ. A write crossing the limit then returns a short
    // count or an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // Changes only the soft limit and keeps the saved hard limit.
    void Set(rlim_t bytes) {
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ReportLogTest, AFullDiskLeavesWholeEntriesAndIsRemembered) {
    // 16 stamp bytes, 20 message bytes and Write's LF make 37.
    const std::string entry = "[09:05:03:0042]\tTest Upload Begin.\r\n\n";  // 37 bytes
    ASSERT_TRUE(OpenLog());
    EXPECT_FALSE(log_.LostEntries());
    {
        // Room for two entries and a half.
        FileSizeLimit limit(entry.size() * 5 / 2);
        // The limit is 37 * 5 / 2 = 92 bytes. Entries one and two end at 37 and 74. The third is
        // cut at 92 and truncated back to 74, and the fourth fails the same way, which sets
        // LostEntries.
        for (int i = 0; i < 4; ++i) log_.Write(L"Test Upload Begin.\r\n");
        EXPECT_EQ(Contents(), entry + entry);
        EXPECT_EQ(log_.GetLength(), static_cast<LONG>(entry.size() * 2));
        EXPECT_TRUE(log_.LostEntries());

        // Room again: the next entry follows the last whole one.
        limit.Set(RLIM_INFINITY);
        log_.Write(L"Test Upload Finish.\r\n");
    }
    EXPECT_EQ(Contents(), entry + entry + "[09:05:03:0042]\tTest Upload Finish.\r\n\n");
    log_.Close();
    // The flag is readable after Close.
    EXPECT_TRUE(log_.LostEntries());  // still known when the run is finished

    // A new report starts whole; one that cannot be created has lost all.
    ASSERT_TRUE(OpenLog());
    // A successful Open clears the flag. A failing Open sets it before trying the file and leaves
    // it set.
    EXPECT_FALSE(log_.LostEntries());
    log_.Close();
    EXPECT_FALSE(log_.Open((dir_ / "missing" / "report.txt").wstring().c_str()));
    EXPECT_TRUE(log_.LostEntries());
}

// The name must be four, three and three digits and then two digits from 10 to 99. The first ten
// digits must be the current time in seconds. The path must be the temp folder plus the name and
// ".txt", and the file must exist on return.
TEST(ReportPath, NameAndPath) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wregex pattern(LR"((\d{4})-(\d{3})-(\d{3})([1-9]\d))");
    for (unsigned seed : {1u, 2u, 77u}) {
        std::srand(seed);
        CString path;
        CString name;
        const long before = static_cast<long>(std::time(nullptr));
        MakeReportPath(path, name);
        const long after = static_cast<long>(std::time(nullptr));
        std::wsmatch match;
        const std::wstring text = name.str();
        ASSERT_TRUE(std::regex_match(text, match, pattern)) << text;
        const long seconds = std::stol(match[1].str() + match[2].str() + match[3].str());
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        EXPECT_EQ(path, CString(temp) + name + L".txt");
        const std::string file = utf8::FromWide(path.GetString());
        EXPECT_EQ(::access(file.c_str(), F_OK), 0) << "the name's file is taken";

        // Once its file has gone (the report was sent), the name is still
        // not given out again: a second run would replace the first's report
        // on the feedback server.
        std::remove(file.c_str());
        // Reseeding repeats the rand() sequence. The name must still differ, even though the first
        // name's file has been removed.
        std::srand(seed);
        CString again;
        CString againName;
        MakeReportPath(again, againName);
        EXPECT_NE(againName, name);
        std::remove(utf8::FromWide(again.GetString()).c_str());
    }
}

// A program started anew: draws a report name with rand() seeded by `seed`,
// in a process of its own; the name's file stays.
std::wstring NameDrawnByAnotherStart(unsigned seed) {
    // The child writes the drawn name to the pipe and leaves through _exit, skipping the test
    // framework's exit handlers. The parent reads until end of file and then reaps the child.
    int fds[2];
    if (::pipe(fds) != 0) return L"<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::srand(seed);
        CString path, name;
        MakeReportPath(path, name);
        const std::string text = utf8::FromWide(name.GetString());
        _exit(::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                             : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return utf8::ToWide(text);
}

TEST(ReportPath, ANameWhoseReportIsStillThereIsDrawnAgain) {
    // Two starts in the same second seed rand() alike; the second must not
    // take the name of the report the first left in the folder, nor the
    // name the first has just drawn and not yet written to.
    char folder[] = "/tmp/netdiag-report-path-XXXXXX";
    // mkdtemp creates a fresh, empty folder. TMPDIR points at it, so both children draw their
    // names there, and the checks below rely on finding the files in this folder.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", folder, 1);
    bool sameSecond = false;
    // Up to three tries to get both starts into one second. sameSecond records whether a try
    // managed it, and the test fails if none did.
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::wstring first = NameDrawnByAnotherStart(5);
        const fs::path firstFile = fs::path(folder) / (utf8::FromWide(first) + ".txt");
        ASSERT_TRUE(fs::exists(firstFile)) << "the name's file is taken at once";
        // Overwriting the file stands for a report the first start left behind. It must survive
        // the second start unchanged.
        std::ofstream(firstFile, std::ios::binary) << "kept report";

        const std::wstring second = NameDrawnByAnotherStart(5);
        sameSecond = std::time(nullptr) == before;
        EXPECT_NE(second, first);
        EXPECT_TRUE(std::regex_match(second, std::wregex(LR"(\d{4}-\d{3}-\d{3}[1-9]\d)")));
        std::ifstream kept(firstFile, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept report");
        fs::remove(firstFile);
        fs::remove(fs::path(folder) / (utf8::FromWide(second) + ".txt"));
    }
    EXPECT_TRUE(sameSecond);
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::rmdir(folder);
}

}  // namespace
