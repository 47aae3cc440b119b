// Everything the kernel layer offers.
#pragma once

#include <kernel/error.h>
#include <kernel/global_memory.h>
#include <kernel/handle.h>
#include <kernel/memory.h>
#include <kernel/module.h>
#include <kernel/resource.h>
#include <kernel/thread.h>
#include <kernel/thread_task.h>
#include <kernel/time.h>
#include <kernel/types.h>
