// Put before every source of the program when it is built without glibc's
// GNU extensions (KALVOR_LINUX_EXTRAS off): libstdc++ was built with
// _GNU_SOURCE, and its <mutex> and atomic waits call
// pthread_cond_clockwait, which glibc then declares only for GNU builds.
// The declaration matches glibc's own.
#pragma once

#include <pthread.h>
#include <time.h>

extern "C" {
int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline) noexcept;
}
