// The program's small HTTP client: one GET or POST at a time through
// libcurl's easy interface, the whole reply body collected in memory.
#pragma once

#include <curl/curl.h>
#include <kernel/types.h>

#include <string>

// One request and its reply. Texts are bytes, sent and received unchanged.
struct HttpExchange {
    std::string url;
    std::string params;  // GET: query after "?"; POST: the body
    std::string reply;   // transfers append to it
    LONG status = 200;   // the server's response code after a transfer

    // Empties params and reply and sets status back to 200; url stays.
    void Reset() {
        params.clear();
        reply.clear();
        status = 200;
    }
};

class CHttpFetch {
public:
    CHttpFetch();
    virtual ~CHttpFetch();
    CHttpFetch(const CHttpFetch&) = delete;
    CHttpFetch& operator=(const CHttpFetch&) = delete;

    // GET sends url + "?" + params (url alone when params is empty); POST
    // sends params as the body to url. The body received is appended to the
    // record's reply, also after a failed transfer. 52 for a missing record
    // or an empty url, without network activity.
    virtual CURLcode Perform(HttpExchange* exchange, BOOL post);

    // GET sends url immediately followed by params (the caller supplies any
    // "?"); POST sends params (null: no body) to url. `reply` is replaced by
    // the body received. 52 for an empty url, with `reply` untouched.
    virtual CURLcode Request(std::string url, std::string& reply, const char* params, bool post);

private:
    void ApplyCommonOptions();
    CURLcode Run(HttpExchange* exchange);

    CURL* m_hCurl;
};

// The page of the network trace that the checks' requests are filed under.
inline constexpr const char* kChecksPageTitle = "检测";

// A transfer that receives nothing for this many seconds (or cannot connect
// within them) ends with libcurl's time-out code (28). 60 by default, or the
// value of the environment variable NETDIAG_STALL_SECONDS; tests set it here.
void SetTransferStallSeconds(long seconds);
long TransferStallSeconds();
