#include "report_entries.h"

#include <iconv.h>

#include <cerrno>

namespace reporttest {
namespace {

constexpr std::size_t kStamp = 16;  // "[HH:MM:SS:0mmm]\t"

bool Digit(char c) { return c >= '0' && c <= '9'; }

// What the stamp of an entry looks like, position by position; 'd' is a digit.
constexpr char kShape[] = "[dd:dd:dd:0ddd]\t";

// How many bytes from `at` follow the shape of a stamp (kStamp when all).
std::size_t StampPrefix(const std::string& bytes, std::size_t at) {
    std::size_t n = 0;
    while (n < kStamp && at + n < bytes.size()) {
        const char want = kShape[n];
        const char c = bytes[at + n];
        if (want == 'd' ? !Digit(c) : c != want) break;
        ++n;
    }
    return n;
}

int Field(const std::string& bytes, std::size_t at, int width) {
    int value = 0;
    for (int i = 0; i < width; ++i) value = value * 10 + (bytes[at + i] - '0');
    return value;
}

// A whole stamp with every field in its range.
bool StampAt(const std::string& bytes, std::size_t at) {
    if (StampPrefix(bytes, at) != kStamp) return false;
    return Field(bytes, at + 1, 2) < 24 && Field(bytes, at + 4, 2) < 60 &&
           Field(bytes, at + 7, 2) < 61 && Field(bytes, at + 10, 4) < 1000;
}

int Milliseconds(const std::string& stamp) {
    return ((Field(stamp, 1, 2) * 60 + Field(stamp, 4, 2)) * 60 + Field(stamp, 7, 2)) * 1000 +
           Field(stamp, 10, 4);
}

std::string At(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Length of the longest prefix of `bytes` that is valid code page 936.
std::size_t GbkPrefix(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char out[4096];
    while (inLeft > 0) {
        char* o = out;
        std::size_t outLeft = sizeof out;
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG)
            break;
    }
    iconv_close(cd);
    return bytes.size() - inLeft;
}

}  // namespace

bool IsGbk(const std::string& bytes) { return GbkPrefix(bytes) == bytes.size(); }

ParsedReport ParseReport(const std::string& bytes) {
    ParsedReport report;
    std::size_t at = 0;
    int lastTime = -1;
    while (at < bytes.size()) {
        if (!StampAt(bytes, at)) {
            // A stamp cut short is a torn tail; anything else is damage.
            if (at + StampPrefix(bytes, at) == bytes.size())
                report.tornTail = true;
            else
                report.error = "no time stamp" + At(at);
            return report;
        }
        // The entry ends at the LF that the end of the file or the next
        // stamp follows.
        std::size_t end = at + kStamp;
        bool whole = false;
        for (std::size_t lf = bytes.find('\n', end); lf != std::string::npos;
             lf = bytes.find('\n', lf + 1)) {
            if (lf + 1 == bytes.size() || StampAt(bytes, lf + 1) ||
                StampPrefix(bytes, lf + 1) == bytes.size() - lf - 1) {
                end = lf;
                whole = true;
                break;
            }
        }
        if (!whole) end = bytes.size();
        ReportEntry entry{bytes.substr(at, kStamp - 1),
                          bytes.substr(at + kStamp, end - at - kStamp)};

        // A stamp inside a message is an entry that another one was written
        // over: the earlier write stopped short of its LF.
        for (std::size_t open = entry.message.find('['); open != std::string::npos;
             open = entry.message.find('[', open + 1)) {
            if (StampAt(entry.message, open)) {
                report.error = "entry cut short before the entry" + At(at + kStamp + open);
                return report;
            }
        }
        // An entry is written up to its first zero byte: zeros are a hole in
        // the file, not text.
        if (const auto zero = entry.message.find('\0'); zero != std::string::npos) {
            report.error = "zero byte" + At(at + kStamp + zero);
            return report;
        }
        const std::size_t valid = GbkPrefix(entry.message);
        if (valid != entry.message.size()) {
            // Only the last entry may end inside a character, and only when
            // its write was cut.
            if (whole || valid + 1 != entry.message.size()) {
                report.error = "not code page 936" + At(at + kStamp + valid);
                return report;
            }
        }
        // Entries go out in time order (the clock is read under the lock);
        // a step back of more than half a day is midnight.
        const int time = Milliseconds(entry.stamp);
        if (lastTime >= 0 && time < lastTime && lastTime - time < 12 * 3600 * 1000) {
            report.error = "entry older than the one before it" + At(at);
            return report;
        }
        lastTime = time;
        if (!whole) {
            report.tornTail = true;
            return report;
        }
        report.entries.push_back(std::move(entry));
        at = end + 1;
    }
    return report;
}

}  // namespace reporttest
