// One navigation of the control: the document and everything it needs,
// loaded through bindings on the user-interface thread. The document and
// style sheets are parsed on the control's parse thread; frames become
// documents of their own with a window each.
#pragma once

#include <com/unknown.h>
#include <kernel/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "page_parts.h"

namespace browser {

class Fetch;
class ParseWorker;

// A document (the top one or a frame's) and the parts it has asked for.
struct Document {
    ~Document();
    std::string url;  // where it ended up, after redirects
    int depth = 0;    // 0 for the top document
    HWND window = nullptr;
    IUnknown* page = nullptr;              // its own object, answered as IHTMLWindow2
    std::vector<std::string> lineage;      // its address and its ancestors'
    std::unordered_set<std::string> seen;  // parts asked for, each once
    std::size_t parts = 0;
};

enum class Role { kDocument, kStyleSheet, kOther };

struct Request {
    std::shared_ptr<Document> document;  // on whose behalf
    Role role = Role::kOther;
    std::string url;
    std::string headers;  // "Name: value\r\n" lines sent with it (Referer, ...)
    std::string body;     // posted when not empty
};

class Navigation : public std::enable_shared_from_this<Navigation> {
public:
    // `changed` is called (on the UI thread) whenever Busy() may have changed.
    Navigation(HWND content, DWORD uiThread, ParseWorker& parser, std::function<void()> changed);
    ~Navigation();
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    // All of these on the user-interface thread.
    // A document with a body is posted.
    void Start(const std::string& url, const std::string& headers, const std::string& body);
    // Aborts every binding, drops what waits, removes the frames' windows.
    void Cancel();
    bool Busy() const;

    // From a fetch when its binding has ended.
    void Finished(Fetch* fetch, HRESULT result);

private:
    struct Waiting {
        std::uint64_t order;  // when it was found: requests start in that order
        Request request;
    };
    struct Host {
        int active = 0;
        std::deque<Waiting> waiting;
    };

    void Enqueue(Request request);
    bool Launch(const Request& request);
    void LaunchWaiting();
    void Parse(const std::shared_ptr<Document>& document, Role role, std::string body,
               const std::string& url);
    void PartsFound(const std::shared_ptr<Document>& document, Role role, std::vector<Part> parts,
                    std::size_t parsedBytes);
    // Tells the network log when the top document was parsed and when the
    // page had nothing left to load.
    void MarkLoadEvents(const std::shared_ptr<Document>& parsed, Role role);
    void AddFrame(const std::shared_ptr<Document>& parent, const std::string& url);

    HWND content_;
    DWORD uiThread_;
    ParseWorker& parser_;
    std::function<void()> changed_;
    bool cancelled_ = false;
    bool marksPage_ = false;  // a web page, whose load events the log keeps
    bool loaded_ = false;
    std::map<std::string, Host> hosts_;
    std::vector<Fetch*> active_;  // referenced
    std::uint64_t nextOrder_ = 0;
    int parsing_ = 0;
    std::size_t parseBytes_ = 0;  // bodies handed to the parse thread, not parsed yet
    int frames_ = 0;
    std::vector<HWND> frameWindows_;
};

}  // namespace browser
