// Facts about the machine for the report and the summary.
#pragma once

#include <kernel/types.h>
#include <text/cstring.h>

#include <string>
#include <vector>

// The name of the operating system: the system's own PRETTY_NAME from
// os-release, else the kernel's name and release, "UNKOWN" when neither can
// be read.
CString GetOsName();
// The same, reading PRETTY_NAME from the first of `osReleaseFiles` that has it.
CString GetOsNameFrom(const std::vector<std::string>& osReleaseFiles);

// The Windows version table, for version numbers reported by a Windows
// system: "Windows XP" for 5.1, "" for an unnamed 4.x to 6.x, "UNKOWN" past.
CString OsNameFromVersion(DWORD major, DWORD minor);

// Resolves `host` and appends each IPv4 address, then each alias, to the out
// strings, every one followed by "|". TRUE when the name was resolved; on
// failure the out strings are unchanged.
BOOL LookupHost(const wchar_t* host, CString& aliases, CString& addresses);
