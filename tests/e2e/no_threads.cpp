// Loaded into the drill by the fault tests (LD_PRELOAD): no thread can be
// created, as under a thread or memory limit.
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}
