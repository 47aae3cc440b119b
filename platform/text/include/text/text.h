// Everything the text layer offers.
#pragma once

#include <text/codepage.h>
#include <text/crt_locale.h>
#include <text/cstring.h>
#include <text/format.h>
