#include "report_path.h"

#include <kernel/module.h>
#include <kernel/utf8.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

void MakeReportPath(CString& path, CString& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);

    const LONG seconds = static_cast<LONG>(std::time(nullptr));
    // Runs of two program starts in the same second draw the same numbers;
    // a report still in the folder (kept after a failed upload, or left by a
    // run that died) must not be truncated by the next one, so a name whose
    // file exists is drawn again.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int r = 0;
        do {
            r = std::rand() % 100;
        } while (r < 10);
        name.Format(L"%ld%d", seconds, r);
        name.Insert(4, L'-');
        name.Insert(8, L'-');
        path = CString(temp) + name + L".txt";
        if (::access(utf8::FromWide(path.GetString()).c_str(), F_OK) != 0) break;
    }
}
