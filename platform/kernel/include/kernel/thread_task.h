// Tasks posted to a thread by its id. A thread that runs an event loop
// registers a poster that queues a task into that loop (the window layer does
// so for the UI thread when its loop starts); any thread can then hand work to
// it with PostThreadTask. This keeps lower layers (the URL-moniker layer)
// free of the window layer.
#pragma once

#include <kernel/types.h>

#include <functional>

using ThreadTask = std::function<void()>;
// Must be callable from any thread and must not run the task synchronously.
using ThreadTaskPoster = std::function<void(ThreadTask task)>;

// Sets the calling thread's poster; an empty one removes it. Tasks that were
// waiting in the thread's fallback queue (below) go to the new poster at once,
// in order.
void SetThreadTaskPoster(ThreadTaskPoster poster);

// Runs `task` later on thread `threadId`: through its poster when it has one,
// otherwise in its fallback queue, which the thread drains with
// RunThreadTasks. FALSE only for thread id 0.
BOOL PostThreadTask(DWORD threadId, ThreadTask task);

// For threads without a loop of their own (tests, worker threads): waits up
// to `milliseconds` for the calling thread's fallback queue to hold a task,
// then runs every task queued by then. Returns how many ran.
DWORD RunThreadTasks(DWORD milliseconds);

// TRUE when the thread has registered a poster.
BOOL HasThreadTaskPoster(DWORD threadId);
