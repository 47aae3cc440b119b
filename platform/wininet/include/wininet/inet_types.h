// Constants of the internet layer: access types, ports, transfer types and
// the options a session accepts.
#pragma once

#include <kernel/types.h>

using INTERNET_PORT = WORD;

// Access types of a session.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the system's proxy settings
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;     // no proxy at all
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;      // the proxy named by the caller
// The framework's older name for the preconfigured access.
constexpr DWORD PRE_CONFIG_INTERNET_ACCESS = INTERNET_OPEN_TYPE_PRECONFIG;

constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;

constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 1;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;

// Session options, in milliseconds. The receive timeout is also the stall
// guard of a transfer: a data connection that moves no byte for that long, or
// a server that leaves a command unanswered for that long, ends the operation
// with ERROR_INTERNET_TIMEOUT.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
