#include <urlmon/options.h>

namespace urlmon {
void SetUserAgent(const std::string&) {}
void SetAcceptLanguage(const std::string&) {}
std::string CacheFolder() { return {}; }
}  // namespace urlmon
