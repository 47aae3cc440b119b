// Everything the internet layer offers.
#pragma once

#include <wininet/ftp_connection.h>
#include <wininet/inet_types.h>
#include <wininet/internet_exception.h>
#include <wininet/internet_session.h>
#include <wininet/response_info.h>
