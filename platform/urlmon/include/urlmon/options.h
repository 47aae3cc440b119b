// Settings of the layer that hold for every request of the process.
#pragma once

#include <string>

namespace urlmon {

// Headers every http(s) request carries unless BeginningTransaction's
// additional headers name them. Defaults: a browser-like User-Agent and
// "zh-CN". Safe from any thread; requests started afterwards use them.
void SetUserAgent(const std::string& userAgent);
void SetAcceptLanguage(const std::string& acceptLanguage);

// The folder the bodies of this process are written to:
// $XDG_CACHE_HOME/netdiag/<id of this process>/ (else ~/.cache/netdiag/...),
// ending in "/". Made, and the folders of processes that are gone removed,
// at the first use of the layer in a process (also by this call); a running
// process's folder is never touched by another.
std::string CacheFolder();

}  // namespace urlmon
