// The transfers still under way, for a network log that is written while a
// page still loads (a trace that ends before its page has).
#pragma once

#include <chrono>

namespace urlmon {

// Logs each transfer of the layer that is still under way as it stands,
// marked unfinished; its end is then not logged again. Waits up to `timeout`
// for the layer's network thread. Nothing is logged while the log is off.
void LogTransfersInFlight(std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace urlmon
