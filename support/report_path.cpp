#include "report_path.h"

#include <kernel/module.h>

#include <cstdlib>
#include <ctime>

void MakeReportPath(CString& path, CString& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);

    int r = 0;
    do {
        r = std::rand() % 100;
    } while (r < 10);
    const LONG seconds = static_cast<LONG>(std::time(nullptr));

    name.Format(L"%ld%d", seconds, r);
    name.Insert(4, L'-');
    name.Insert(8, L'-');
    path = CString(temp) + name + L".txt";
}
