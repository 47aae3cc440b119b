// The desktop summary's bytes when values are too long for it.
#include <gtest/gtest.h>
#include <summary.h>
#include <text/codepage.h>

#include <string>

namespace {

// The first call only measures the byte count; the second fills a buffer of exactly that size with
// code page 936 bytes, so expected lines compare byte for byte with the summary.
std::string Gbk(const std::wstring& text) {
    const int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    return bytes;
}

TEST(Summary, OverlongValuesAreCutAtACharacterBoundaryAndTheClosingLinesStay) {
    SummaryValues values;
    values.serviceNumber = L"1797-095-56086";
    values.osName = L"Debian";
    // 900 two-byte characters plus 700 one-byte characters are far more than 1023 bytes, so the
    // summary has to cut them.
    values.networkType = std::wstring(900, L'网').c_str();
    values.localAddress = std::wstring(700, L'x').c_str();
    values.uploadOk = false;
    const std::string text = ComposeSummary(values);
    EXPECT_LE(text.size(), 1023u);
    // The contact lines and the closing line are whole.
    EXPECT_NE(text.find("support@vidshare.test\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find(Gbk(L"\r\n[视频上传]: 连接不正常\r\n")), std::string::npos);
    // The network line ends on a whole GBK character: an even count of bytes.
    const std::string head = Gbk(L"[网络类型]: ");
    const std::size_t start = text.find(head);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find("\r\n", start);
    // Each 网 takes two GBK bytes, so an odd count would mean a character split in half; more than
    // 100 bytes shows the value was cut rather than dropped.
    EXPECT_EQ((end - start - head.size()) % 2, 0u);
    EXPECT_GT(end - start - head.size(), 100u);
}

TEST(Summary, ShortValuesAreWrittenWhole) {
    SummaryValues values;
    values.serviceNumber = L"1797-095-56086";
    values.osName = L"Debian GNU/Linux 12 (bookworm)";
    values.networkType = L"北京市 联通";
    values.localAddress = L"203.0.113.45";
    const std::string text = ComposeSummary(values);
    // Everything before the local-address line, that is the first three lines, must match byte for
    // byte.
    EXPECT_EQ(text.substr(0, text.find(Gbk(L"[本地地址]"))),
              Gbk(L"[服务编号]: 1797-095-56086\r\n[操作系统]: Debian GNU/Linux 12 "
                  L"(bookworm)\r\n[网络类型]: 北京市 联通\r\n"));
}

}  // namespace
