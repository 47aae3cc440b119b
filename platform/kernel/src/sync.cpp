/*
 * Maps critical sections onto recursive pthread mutexes, and the interlocked calls onto GCC atomic
 * builtins with sequentially consistent ordering.
 */
#include <kernel/thread.h>

#include <atomic>

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already owns the section can enter it again. It must leave once
    // per entry before another thread can take it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

// Returns the value after the change, as InterlockedDecrement below does too.
LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}

// Returns the value held before the exchange; the pointer form behaves the same.
LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}

void* InterlockedExchangePointer(void* volatile* target, void* value) {
    return __atomic_exchange_n(const_cast<void**>(target), value, __ATOMIC_SEQ_CST);
}
