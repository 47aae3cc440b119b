// The environment check: running programs, how the site's hosts resolve, and
// the local adapters, written into the report as a picture of the machine.
#include <diag_dlg.h>
#include <net/adapters.h>
#include <site_constants.h>
#include <system_info.h>
#include <text_conversions.h>
#include <toolhelp/toolhelp.h>

#include <cstdlib>
#include <cstring>

#include "checks.h"

namespace {

// Starting buffer size in bytes for GetAdaptersInfo. When the adapter list needs more room, the
// call fails with ERROR_BUFFER_OVERFLOW and sets the size it actually needs, which WriteAdapters
// then uses for its second try.
constexpr ULONG kFirstAdapterBufferSize = 640;

// Looks up the four site hosts in a fixed order. A host that does not resolve leaves nothing in
// the report, so the report can have anywhere from zero to four nslookup entries.
void WriteHostLookups(CReportLog& log) {
    const wchar_t* const hosts[] = {site::kWebHost, site::kV200Host, site::kV300Host,
                                    site::kV400Host};
    for (const wchar_t* host : hosts) {
        CString aliases, addresses;
        if (!LookupHost(host, aliases, addresses))
            continue;  // no trace for a name that does not resolve
        log.Write(L"nslookup %s\r\nreturn: \r\nHost:%s\r\nIP List:%s\r\n", host,
                  aliases.GetString(), addresses.GetString());
    }
}

// Writes only the first entry of each address list (IP, gateway, DHCP server and WINS servers),
// even when an adapter has more than one. The DNS text is passed in already converted by the
// caller.
void WriteAdapter(CReportLog& log, const IP_ADAPTER_INFO& adapter, const CString& dns) {
    const CString address = ConversionCodePageToWide(adapter.IpAddressList.IpAddress.String);
    const CString gateway = ConversionCodePageToWide(adapter.GatewayList.IpAddress.String);
    const CString dhcp = ConversionCodePageToWide(adapter.DhcpServer.IpAddress.String);
    // Adapters with WINS get two extra lines and end with a single CRLF. Adapters without WINS end
    // with a blank line instead.
    if (adapter.HaveWins) {
        log.Write(
            L"\r\nIP Address: %s\r\nGateWay: %s\r\nDHCP Server: %s\r\nDNS Server: "
            L"%s\r\nPrimaryWinsServer: "
            L"%s\r\nSecondaryWinsServer: %s\r\n",
            address.GetString(), gateway.GetString(), dhcp.GetString(), dns.GetString(),
            ConversionCodePageToWide(adapter.PrimaryWinsServer.IpAddress.String).GetString(),
            ConversionCodePageToWide(adapter.SecondaryWinsServer.IpAddress.String).GetString());
    } else {
        log.Write(L"\r\nIP Address: %s\r\nGateWay: %s\r\nDHCP Server: %s\r\nDNS Server: %s\r\n\r\n",
                  address.GetString(), gateway.GetString(), dhcp.GetString(), dns.GetString());
    }
}

void WriteAdapters(CReportLog& log) {
    ULONG size = kFirstAdapterBufferSize;
    // If this first allocation fails, the function returns before writing anything, including the
    // opening line.
    auto* buffer = static_cast<IP_ADAPTER_INFO*>(std::calloc(1, size));
    if (!buffer) return;
    log.Write(L"\r\nGet Local Machine Network Information.\r\n");
    DWORD result = GetAdaptersInfo(buffer, &size);
    // On overflow, the old buffer is freed and a new one of the reported size is allocated. If
    // that allocation fails, result becomes ERROR_NOT_ENOUGH_MEMORY, so no adapters are written
    // but both bracketing lines still are.
    if (result == ERROR_BUFFER_OVERFLOW) {
        std::free(buffer);
        buffer = static_cast<IP_ADAPTER_INFO*>(std::calloc(1, size));
        result = buffer ? GetAdaptersInfo(buffer, &size) : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (result == ERROR_SUCCESS) {
        // Follows the Next chain that GetAdaptersInfo builds inside the single buffer. That is why
        // the whole list is released with the one free below.
        for (const IP_ADAPTER_INFO* adapter = buffer; adapter; adapter = adapter->Next)
            WriteAdapter(log, *adapter,
                         ConversionCodePageToWide(GetAdapterDnsServers(*adapter).c_str()));
    }
    // Also covers a failed second allocation, because freeing a null pointer does nothing.
    std::free(buffer);
    log.Write(L"Get Local Machine Network Information.\r\n");
}

}  // namespace

// Takes a snapshot of all processes, then a separate module snapshot for each process. The first
// module of that snapshot gives the process's full executable path. A process whose modules cannot
// be snapshotted is skipped, so true can come back with fewer paths than processes, or with none.
bool GetRunningProcessPaths(std::list<CString>& paths) {
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W process{};
    // Toolhelp requires dwSize to be set before the First call, or that call fails.
    process.dwSize = sizeof process;
    if (!Process32FirstW(processes, &process)) {
        CloseHandle(processes);
        return false;
    }
    do {
        HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
        // Inside do-while, continue jumps to the while condition, so Process32NextW still moves on
        // to the next process.
        if (modules == INVALID_HANDLE_VALUE) continue;  // gone, or not ours to read
        MODULEENTRY32W module{};
        module.dwSize = sizeof module;
        if (Module32FirstW(modules, &module)) paths.emplace_back(module.szExePath);
        CloseHandle(modules);
    } while (Process32NextW(processes, &process));
    CloseHandle(processes);
    return true;
}

// The row shows a count of one straight away. Its result is set after the process list and host
// lookups are written, so the adapter section is written after the row already shows done. A
// failed process enumeration is not reported and just leaves the list empty.
void CheckEnvironment(CDiagDlg* dlg) {
    CReportLog& log = dlg->m_log;
    log.Write(L"Get Current Running Processes.\r\n");

    CheckRowUpdate row;
    row.nRow = kRowEnvironment;
    row.strText = L"检测运行环境";
    dlg->UpdateRow(row);
    row.bInsert = 0;
    row.nColumn = kColumnCount;
    row.strText = L"共检测1项";
    dlg->UpdateRow(row);

    std::list<CString> paths;
    GetRunningProcessPaths(paths);
    for (const auto& path : paths) log.Write(L"%s\r\n", path.GetString());

    WriteHostLookups(log);

    row.nColumn = kColumnResult;
    row.strText = L"完成";
    dlg->UpdateRow(row);
    log.Write(L"Get Current Running Processes Done.\r\n");

    WriteAdapters(log);
}
