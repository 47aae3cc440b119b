#include "report_path.h"

#include <fcntl.h>
#include <kernel/module.h>
#include <kernel/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace {

// The names this process has given out. A report is deleted once it has
// been sent, so its file no longer guards its name; a second run in the
// same second must not send its report under the first one's name, which
// would replace the first on the feedback server.
std::mutex g_givenLock;
std::set<std::wstring> g_given;

}  // namespace

void MakeReportPath(CString& path, CString& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);

    const LONG seconds = static_cast<LONG>(std::time(nullptr));
    // Runs of two program starts in the same second draw the same numbers;
    // a report still in the folder (kept after a failed upload, left by a run
    // that died, or being written by another instance) must not be truncated
    // by the next one, so a name whose file exists is drawn again. The file
    // is created here, exclusively, so that two instances starting in the
    // same instant cannot both take a name.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int r = 0;
        do {
            r = std::rand() % 100;
        } while (r < 10);
        name.Format(L"%ld%d", seconds, r);
        name.Insert(4, L'-');
        name.Insert(8, L'-');
        path = CString(temp) + name + L".txt";
        {
            std::lock_guard<std::mutex> hold(g_givenLock);
            if (!g_given.insert(name.GetString()).second) continue;
        }
        const int fd = ::open(utf8::FromWide(path.GetString()).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // Another fault (an unwritable folder) is for the report's Open to meet.
        if (errno != EEXIST) break;
    }
}
