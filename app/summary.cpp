#include "summary.h"

#include <site_constants.h>
#include <text/format.h>
#include <text_conversions.h>

#include <algorithm>

namespace {

// The composed text had to fit a 1,024-byte buffer with its terminating zero.
constexpr std::size_t kSummaryLimit = 1023;

}  // namespace

std::string ComposeSummary(const SummaryValues& values) {
    // Fixed texts and values alike go into the thread's ANSI code page.
    const auto Ansi = [](const wchar_t* text) { return WideToConversionCodePage(text); };
    const std::string upload = Ansi(values.uploadOk ? L"连接正常" : L"连接不正常");
    const std::string download = Ansi(values.downloadOk ? L"连接正常" : L"连接不正常");
    const std::string head[] = {Ansi(L"[服务编号]: "), Ansi(L"[操作系统]: "), Ansi(L"[网络类型]: "),
                                Ansi(L"[本地地址]: ")};
    std::string value[] = {Ansi(values.serviceNumber), Ansi(values.osName),
                           Ansi(values.networkType), Ansi(values.localAddress)};
    std::string tail = Ansi(L"[视频上传]: ") + upload + "\r\n" + Ansi(L"[视频下载]: ") + download +
                       "\r\n\r\n" + Ansi(L"如果仍有问题请与我们联系:") + "\r\n" +
                       Ansi(L"在线客服: ") + Ansi(site::kSupportUrl) + "\r\n" +
                       Ansi(L"客服电话: ") + Ansi(site::kSupportPhone) + " \r\n" +
                       Ansi(L"客服邮箱: ") + Ansi(site::kSupportMail) + "\r\n\r\n" +
                       Ansi(site::kThanksLine);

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
    for (auto& v : value) v = CutAnsiText(v, cap);

    std::string text;
    for (int i = 0; i < 4; ++i) text += head[i] + value[i] + "\r\n";
    return text + tail;
}
