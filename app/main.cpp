// The program's entry: the one application object does everything.
#include <ui/app.h>

#include "diag_app.h"

CDiagApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
