// The last check: the play page in the hidden browser, traced into the
// report until it has gone quiet.
#pragma once

class CDiagDlg;

// Without a play address the run ends at once ("detect_done").
void CheckVideoWatch(CDiagDlg* dlg);
