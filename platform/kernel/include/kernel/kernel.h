// Everything the kernel layer offers.
#pragma once

#include <kernel/error.h>
#include <kernel/handle.h>
#include <kernel/memory.h>
#include <kernel/module.h>
#include <kernel/resource.h>
#include <kernel/thread.h>
#include <kernel/time.h>
#include <kernel/types.h>
