// The one mapping from libcurl's result codes (and FTP replies) to the
// platform's WinInet error numbers.
#pragma once

#include <curl/curl.h>
#include <kernel/types.h>

namespace wininet {

// `reply` is the code of the server's last reply (0 when none came).
// CURLE_OK gives 0.
DWORD WinInetErrorFromCurl(CURLcode code, long reply);

}  // namespace wininet
