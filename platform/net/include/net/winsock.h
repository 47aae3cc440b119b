// Winsock host look-up: start-up and clean-up of the sockets layer, name
// resolution to IPv4 addresses, and dotted-quad formatting, over the C
// library's resolver. Declares its own hostent and in_addr, so it must not
// share a source file with <netdb.h> or <netinet/in.h>.
#pragma once

#include <kernel/types.h>

#ifndef MAKEWORD
#define MAKEWORD(low, high) \
    (static_cast<WORD>(static_cast<BYTE>(low) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};
using LPWSADATA = WSADATA*;

struct in_addr {
    ULONG s_addr;  // network byte order
};

struct hostent {
    char* h_name;
    char** h_aliases;    // null-terminated
    short h_addrtype;    // AF_INET
    short h_length;      // 4
    char** h_addr_list;  // null-terminated; each entry 4 bytes in network order
};

constexpr int SOCKET_ERROR = -1;
constexpr short AF_INET_WINSOCK = 2;

constexpr int WSAEFAULT = 10014;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Counts start-ups; versions below 1.1 are refused (WSAVERNOTSUPPORTED).
// Returns 0 on success, else the error code.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// SOCKET_ERROR with WSANOTINITIALISED when there was no start-up left.
int WSACleanup();
int WSAGetLastError();

// Resolves a host name (narrow) to its IPv4 addresses and aliases. The result
// belongs to the calling thread and stays valid until its next call. Null on
// failure (WSAGetLastError: WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN,
// WSANO_RECOVERY, or WSANOTINITIALISED without a start-up).
hostent* gethostbyname(const char* name);

// "a.b.c.d" in a buffer of the calling thread, valid until its next call.
char* inet_ntoa(in_addr address);
