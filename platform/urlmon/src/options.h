// The layer's process-wide request settings, read by the network side.
#pragma once

#include <string>

namespace urlmon {

std::string UserAgent();
std::string AcceptLanguage();
// Seconds without a byte after which a transfer is given up (60, or
// NETDIAG_URLMON_STALL_SECONDS for tests).
long StallSeconds();

}  // namespace urlmon
