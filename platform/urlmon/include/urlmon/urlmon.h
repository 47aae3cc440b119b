// Everything the URL-moniker layer offers.
#pragma once

#include <urlmon/binding.h>
#include <urlmon/http_info.h>
#include <urlmon/in_flight.h>
#include <urlmon/negotiate.h>
#include <urlmon/options.h>
#include <urlmon/protocol.h>
#include <urlmon/session.h>
#include <urlmon/types.h>
