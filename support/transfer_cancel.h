// A process-wide switch that aborts every HTTP transfer in flight, so that a
// window can join its worker threads at shutdown without waiting for a slow
// or stalled server.
#pragma once

// true: every running transfer ends within about a second with libcurl's
// "aborted by callback" code (42), and new transfers fail at once with it.
// false: transfers run normally again.
void CancelAllTransfers(bool cancel);
bool TransfersCancelled();
