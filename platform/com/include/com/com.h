// Everything the COM layer offers.
#pragma once

#include <com/activation.h>
#include <com/bstr.h>
#include <com/connection_point.h>
#include <com/connection_point_impl.h>
#include <com/dispatch.h>
#include <com/guid.h>
#include <com/hresult.h>
#include <com/registrar.h>
#include <com/registry.h>
#include <com/safearray.h>
#include <com/service_provider.h>
#include <com/stgmedium.h>
#include <com/stream.h>
#include <com/task_memory.h>
#include <com/typelib.h>
#include <com/unknown.h>
#include <com/variant.h>
