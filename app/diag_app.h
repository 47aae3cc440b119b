// The application object: prepares the process, carries the monitor
// component in its own resources and has it on disk and registered only for
// the time the main dialog runs.
#pragma once

#include <ui/app.h>

class CDiagApp : public CWinApp {
public:
    CDiagApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};

extern CDiagApp theApp;
