/*
 * Keeps the cancel switch in one relaxed atomic flag, so setting and reading it never block.
 */
#include "transfer_cancel.h"

#include <atomic>

namespace {
std::atomic<bool> g_cancelled{false};
}

void CancelAllTransfers(bool cancel) { g_cancelled.store(cancel, std::memory_order_relaxed); }

bool TransfersCancelled() { return g_cancelled.load(std::memory_order_relaxed); }
