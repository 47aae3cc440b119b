#include "summary.h"

#include <site_constants.h>
#include <text/codepage.h>
#include <text/format.h>

#include <algorithm>

namespace {

// The composed text had to fit a 1,024-byte buffer with its terminating zero.
constexpr std::size_t kSummaryLimit = 1023;

std::string ToAnsi(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();  // the terminating zero
    return bytes;
}

// Cuts GBK text to at most `limit` bytes without splitting a character.
std::string CutGbk(const std::string& text, std::size_t limit) {
    std::size_t n = 0;
    while (n < text.size()) {
        const auto lead = static_cast<unsigned char>(text[n]);
        const std::size_t step = (lead >= 0x81 && lead <= 0xFE && n + 1 < text.size()) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return text.substr(0, n);
}

}  // namespace

std::string ComposeSummary(const SummaryValues& values) {
    const std::string upload = ToAnsi(values.uploadOk ? L"连接正常" : L"连接不正常");
    const std::string download = ToAnsi(values.downloadOk ? L"连接正常" : L"连接不正常");
    const std::string head[] = {ToAnsi(L"[服务编号]: "), ToAnsi(L"[操作系统]: "),
                                ToAnsi(L"[网络类型]: "), ToAnsi(L"[本地地址]: ")};
    std::string value[] = {ToAnsi(values.serviceNumber), ToAnsi(values.osName),
                           ToAnsi(values.networkType), ToAnsi(values.localAddress)};
    std::string tail = ToAnsi(L"[视频上传]: ") + upload + "\r\n" + ToAnsi(L"[视频下载]: ") +
                       download + "\r\n\r\n" + ToAnsi(L"如果仍有问题请与我们联系:") + "\r\n" +
                       ToAnsi(L"在线客服: ") + ToAnsi(site::kSupportUrl) + "\r\n" +
                       ToAnsi(L"客服电话: ") + ToAnsi(site::kSupportPhone) + " \r\n" +
                       ToAnsi(L"客服邮箱: ") + ToAnsi(site::kSupportMail) + "\r\n\r\n" +
                       ToAnsi(site::kThanksLine);

    // The fixed text always fits; the four values share what is left: each
    // is cut to the largest common length that lets them all fit.
    std::size_t fixed = tail.size();
    for (const auto& h : head) fixed += h.size() + 2;
    const std::size_t room = fixed < kSummaryLimit ? kSummaryLimit - fixed : 0;
    auto needed = [&](std::size_t cap) {
        std::size_t sum = 0;
        for (const auto& v : value) sum += std::min(v.size(), cap);
        return sum;
    };
    std::size_t cap = 0;
    for (const auto& v : value) cap = std::max(cap, v.size());
    while (cap > 0 && needed(cap) > room) --cap;
    for (auto& v : value) v = CutGbk(v, cap);

    std::string text;
    for (int i = 0; i < 4; ++i) text += head[i] + value[i] + "\r\n";
    return text + tail;
}
