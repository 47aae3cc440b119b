/*
 * Reads the lab's http.log, one JSON record per line, into LabRequest values in file order, and
 * gives tests the helpers to compare them: Line() reduces a request to a stable one-line form, and
 * FormField() pulls one decoded value out of a form body. Split and FormDecode are shared by both.
 */
#include "lab_requests.h"

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace apptest {
namespace {

// Always yields one more part than there are separators: "" gives {""}, and "a&" gives {"a", ""}.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A '%' is decoded only when two hex digits follow it, so "%4" or "%zz" is copied through
// unchanged. "a+b%41" becomes "a b" followed by "A".
std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// A form field without '=' keeps its whole text as its name, because find returns npos and substr
// then runs to the end. "showurl=x&t=1" adds " [showurl t]".
std::string LabRequest::Line() const {
    std::string line = server + " " + method + " " + path + (query.empty() ? "" : "?" + query);
    if (method == "POST") {
        line += " [";
        const auto fields = Split(body, '&');
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i ? " " : "") + fields[i].substr(0, fields[i].find('='));
        line += "]";
    }
    return line;
}

// Lines that fail to parse, or that lack "method", are dropped. A reply with no numeric "status"
// is recorded as 0.
std::vector<LabRequest> SiteRequests() {
    std::vector<LabRequest> requests;
    std::ifstream in(LabLogs() / "http.log");
    for (std::string text; std::getline(in, text);) {
        const auto record = nlohmann::json::parse(text, nullptr, false);
        if (record.is_discarded() || !record.contains("method")) continue;  // broken connections
        LabRequest request;
        request.server = record.value("server", "");
        if (request.server == "web" || request.server == "static") continue;
        request.method = record.value("method", "");
        request.path = record.value("path", "");
        request.query = record.value("query", "");
        request.body = record.value("body", "");
        request.status = record["status"].is_number() ? record["status"].get<int>() : 0;
        requests.push_back(std::move(request));
    }
    return requests;
}

// The match is against name plus '=', so the name "t" never matches "token=...". An absent field
// and an empty one both give "".
std::string FormField(const std::string& body, const std::string& name) {
    for (const auto& field : Split(body, '&'))
        if (field.compare(0, name.size() + 1, name + "=") == 0)
            return FormDecode(field.substr(name.size() + 1));
    return std::string();
}

}  // namespace apptest
