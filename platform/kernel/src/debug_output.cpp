#include <kernel/error.h>
#include <kernel/utf8.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {
// One lock so that texts from several threads do not interleave.
std::mutex output_lock;

void Emit(const std::string& text) {
    std::lock_guard lock(output_lock);
    std::fputs("[netdiag debug] ", stderr);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}
}  // namespace

void OutputDebugStringW(LPCWSTR text) { Emit(utf8::FromWide(text ? text : L"")); }

void OutputDebugStringA(LPCSTR text) { Emit(text ? text : ""); }
