// SPDX-License-Identifier: MIT
#include "app/DetachedThread.h"

#include <algorithm>
#include <climits>
#include <pthread.h>

// Launches a routine on a thread that nobody joins; its resources are released when it ends, so
// the handle is dropped here.
bool StartDetachedThread(void* (*routine)(void*), void* argument, size_t stack) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A size below the minimum would be refused, leaving the default stack size.
    pthread_attr_setstacksize(&attributes, std::max(stack, size_t(PTHREAD_STACK_MIN)));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, routine, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
