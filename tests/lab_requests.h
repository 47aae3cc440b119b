// The HTTP requests the lab's servers received in a run, read from its
// http.log, in the order they arrived.
#pragma once

#include <string>
#include <vector>

namespace apptest {

struct LabRequest {
    std::string server;  // the lab's host key: web, upload_web, ip1, ...
    std::string method;
    std::string path;
    std::string query;
    std::string body;  // as sent; the site's forms are plain ASCII
    int status = 0;    // 0 for a stalled reply

    // "server METHOD path?query" and, for a form, its field names in order:
    // " [showurl t token]". What a test compares.
    std::string Line() const;
};

// Requests to the servers the program itself talks to (the upload web host
// and the public-address services); the hidden browser's requests to the web
// and static hosts are left out.
std::vector<LabRequest> SiteRequests();

// The value of a form field, percent- and plus-decoded; empty when absent.
std::string FormField(const std::string& body, const std::string& name);

}  // namespace apptest
