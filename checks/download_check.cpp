// The download check: a plain GET of the site's new and old download
// interfaces, then a signed POST to each naming the user's play page, with
// the answers written into the report.
#include <diag_dlg.h>
#include <http_fetch.h>
#include <md5_digest.h>
#include <report_texts.h>
#include <site_constants.h>
#include <text_conversions.h>

#include <ctime>
#include <memory>
#include <string>

#include "checks.h"

namespace {

// Shared with the download interfaces, which check the token with it.
constexpr const char* kTokenKey = "hRw~unp#";

// Form values are percent-encoded so that "&", "=", "+" or "%" in the
// address cannot split or change the form's fields; unreserved characters
// stay as they are.
std::string FormEncode(const std::string& value) {
    // Each byte outside the unreserved set becomes "%" followed by two uppercase hex digits, high
    // nibble first. For example, "&" (0x26) becomes "%26".
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps bytes above 0x7F from going negative, so c >> 4 always
    // indexes 0..15 in the table.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The token is the hex MD5 of the key, the decimal timestamp and the raw address, joined in that
// order. The address is percent-encoded only in the form, not in the digest input. For example,
// with timestamp 42 the body is "showurl=<encoded>&t=42&token=<hex of MD5(key + "42" + address)>".
std::string BuildDownloadRequestBody(const std::string& showurl, long timestamp) {
    const std::string t = std::to_string(timestamp);
    CMd5Digest digest(kTokenKey + t + showurl, false);
    digest.Compute();
    return "showurl=" + FormEncode(showurl) + "&t=" + t + "&token=" + digest.HexDigest();
}

void CheckDownload(CDiagDlg* dlg) {
    CReportLog& log = dlg->m_log;
    // Each of the four requests that does not return CURLE_OK adds one here. The count therefore
    // ends between 0 and 4 and drives the result column.
    dlg->m_nDownloadResult = 0;
    auto fetch = std::make_unique<CHttpFetch>();
    const std::string host = std::string("http://") + site::kUploadWebHostA;
    const std::string newInterface = host + "/vup/api/tarn_down_flv.php";
    const std::string oldInterface = host + "/up/downflv.php";

    CheckRowUpdate row;
    row.nRow = kRowDownload;
    row.strText = L"检测视频下载";
    dlg->UpdateRow(row);
    // With bInsert cleared, later updates change the row that the first update created instead of
    // adding another one.
    row.bInsert = 0;
    row.nColumn = kColumnCount;

    std::string reply;
    // Only the curl code of these plain GETs goes into the report. The reply text is not written.
    CURLcode result = fetch->Request(newInterface, reply, nullptr, false);
    if (result != CURLE_OK) ++dlg->m_nDownloadResult;
    log.Write(kSeparator);
    log.Write(L"Test Download Beging.\r\n");
    log.Write(L"Access New Download Interface Return %d.\r\n", static_cast<int>(result));
    row.strText = L"已检测1项";
    dlg->UpdateRow(row);

    reply.clear();
    result = fetch->Request(oldInterface, reply, nullptr, false);
    if (result != CURLE_OK) ++dlg->m_nDownloadResult;
    log.Write(L"Access Old Download Interface Return %d.\r\n\r\n", static_cast<int>(result));
    row.strText = L"已检测2项";
    dlg->UpdateRow(row);

    // The address is converted to the conversion code page before hashing, so the digest and the
    // form carry the same bytes.
    const std::string showurl = WideToConversionCodePage(dlg->m_strPlayAddress);
    // One body, with a single timestamp, is built once and posted to both interfaces.
    const std::string body =
        BuildDownloadRequestBody(showurl, static_cast<long>(std::time(nullptr)));

    HttpExchange exchange;
    exchange.url = newInterface;
    exchange.params = body;
    result = fetch->Perform(&exchange, TRUE);
    if (result != CURLE_OK) ++dlg->m_nDownloadResult;
    log.Write(L"New Interface Parse Result:\r\nCurl Return: %d.\r\nContent: %s",
              static_cast<int>(result), Utf8ToWide(exchange.reply.c_str()).GetString());
    row.strText = L"已检测3项";
    dlg->UpdateRow(row);

    // Clears the first exchange before it is reused, so the old interface's answer is not mixed
    // with the new one's.
    exchange.Reset();
    exchange.url = oldInterface;
    exchange.params = body;
    result = fetch->Perform(&exchange, TRUE);
    if (result != CURLE_OK) ++dlg->m_nDownloadResult;
    log.Write(L"Old Interface Parse Result:\r\nCurl Return: %d.\r\nContent: %s",
              static_cast<int>(result), ToWideChs(exchange.reply.c_str()).GetString());

    row.strText = L"共检测4项";
    dlg->UpdateRow(row);
    row.nColumn = kColumnResult;
    // For example, two failed requests give a result text formatted with 2, and zero failures give
    // the normal text.
    if (dlg->m_nDownloadResult != 0)
        row.strText.Format(L"有%d项存在异常", dlg->m_nDownloadResult);
    else
        row.strText = L"正常";
    dlg->UpdateRow(row);

    dlg->m_progress.SetPos(80);
    log.Write(L"Check Download Finish.\r\n");
    log.Write(kSeparatorBlank);
}
