/*
 * Gathers facts about the machine for a report: the operating system's name, a fixed table of
 * Windows version names, and the addresses and aliases of a host. The OS name comes from the first
 * os-release file with a non-empty PRETTY_NAME, else from uname, else "UNKOWN". LookupHost turns
 * the host name into narrow text with the thread's conversion code page, resolves it through
 * Winsock, and turns each result back into wide text with the same code page.
 */
#include "system_info.h"

#include <net/winsock.h>
#include <sys/utsname.h>
#include <text/codepage.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "text_conversions.h"

namespace {

// The value of an os-release assignment: double-quoted (with backslash
// escapes), single-quoted or bare.
std::string Unquote(const std::string& value) {
    // Single quotes are only stripped, with no escape handling, so 'Single Quoted' gives Single
    // Quoted.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash makes the next character literal, so "a\"b" gives a"b; a backslash just
        // before the closing quote has nothing after it to escape and is kept.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

std::string PrettyName(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Only a line that begins with the key counts, and a file that cannot be opened reads as
        // no lines, so the result is empty and the caller tries its next file.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        return Unquote(line.substr(12));
    }
    return {};
}

std::wstring NarrowToWide(UINT codePage, const char* text) {
    // Both counts include the terminator because the input length is -1; the zero-filled buffer
    // with one spare slot keeps the text terminated, and either failing call gives an empty
    // string.
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1, L'\0');
    if (MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), size) <= 0) return {};
    return buffer.data();
}

std::string WideToNarrow(UINT codePage, const wchar_t* text) {
    // The second call's result is not checked, but the buffer starts as all zeros, so a failed
    // conversion gives an empty string.
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr);
    return buffer.data();
}

}  // namespace

CString OsNameFromVersion(DWORD major, DWORD minor) {
    struct Row {
        DWORD major, minor;
        const wchar_t* name;
    };
    static constexpr std::array<Row, 8> kNames{{
        {4, 0, L"Windows NT"},
        {4, 10, L"Windows 98"},
        {4, 90, L"Windows Me"},
        {5, 0, L"Windows 2000"},
        {5, 1, L"Windows XP"},
        {5, 2, L"Windows Server 2003"},
        {6, 0, L"Windows Vista or 2008"},
        {6, 1, L"Windows 7"},
    }};
    for (const Row& row : kNames)
        if (row.major == major && row.minor == minor) return row.name;
    // A pair that is not in the table gives "" when major is 4 to 6 (6.2 gives "") and "UNKOWN"
    // otherwise (10.0 gives "UNKOWN").
    return major >= 4 && major <= 6 ? L"" : L"UNKOWN";
}

CString GetOsNameFrom(const std::vector<std::string>& osReleaseFiles) {
    for (const std::string& file : osReleaseFiles) {
        const std::string name = PrettyName(file);
        if (!name.empty()) return Utf8ToWide(name);
    }
    // Reached when the list is empty or no file has a non-empty PRETTY_NAME; an empty sysname is
    // treated like a failed uname.
    utsname system{};
    if (::uname(&system) == 0 && system.sysname[0])
        return Utf8ToWide(std::string(system.sysname) + " " + system.release);
    return L"UNKOWN";
}

CString GetOsName() { return GetOsNameFrom({"/etc/os-release", "/usr/lib/os-release"}); }

BOOL LookupHost(const wchar_t* host, CString& aliases, CString& addresses) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
    const UINT codePage = GetConversionCodePage();
    // A null host is looked up as the empty name.
    const std::string name = WideToNarrow(codePage, host ? host : L"");
    hostent* entry = gethostbyname(name.c_str());
    if (!entry) {
        WSACleanup();  // every start-up is paired, also on failure
        return FALSE;
    }
    // Each entry is read as four bytes, an IPv4 address, and written as dotted text. Results are
    // appended, so whatever the out strings held before stays in front.
    for (char** address = entry->h_addr_list; address && *address; ++address) {
        in_addr value{};
        std::memcpy(&value.s_addr, *address, 4);
        addresses += NarrowToWide(codePage, inet_ntoa(value)).c_str();
        addresses += L'|';
    }
    for (char** alias = entry->h_aliases; alias && *alias; ++alias) {
        aliases += NarrowToWide(codePage, *alias).c_str();
        aliases += L'|';
    }
    WSACleanup();
    return TRUE;
}
