// The public-address lookup of the dialog: a thread of its own asks the
// services and posts the result back as "init_ui".
#pragma once

class CDiagDlg;

// Adds the list's three columns; starts the lookup thread when `start` is
// set (not while the dialog is already ending).
void StartPublicAddressLookup(CDiagDlg* dlg, bool start);
