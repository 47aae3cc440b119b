// The server's last reply on this thread, for ERROR_INTERNET_EXTENDED_ERROR.
#pragma once

#include <kernel/types.h>

// Copies the last reply text that a server sent to an operation of this
// thread (all lines of a multi-line reply, each ending in "\r\n") and puts
// its reply code into *error. With a buffer too small: FALSE, last error
// ERROR_INSUFFICIENT_BUFFER and the needed size (characters, terminating zero
// included) in *bufferLength. On success *bufferLength is the length written,
// without the terminating zero.
BOOL InternetGetLastResponseInfoW(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength);

// Aborts every transfer of every session that exists now, at its next
// progress check (within a fraction of a second); those operations fail with
// ERROR_INTERNET_OPERATION_CANCELLED. Sessions opened afterwards are not
// affected. Safe from any thread: for shutting down while a worker uploads.
void InternetCancelAllOperations();
