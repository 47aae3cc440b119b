// Everything the window layer offers.
#pragma once

#include <ui/activex.h>
#include <ui/app.h>
#include <ui/controls.h>
#include <ui/dialog.h>
#include <ui/dialog_template.h>
#include <ui/gdi.h>
#include <ui/message_map.h>
#include <ui/mode.h>
#include <ui/types.h>
#include <ui/window.h>
#include <ui/wnd.h>
