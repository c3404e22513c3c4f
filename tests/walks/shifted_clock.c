/* A computer whose clock is set wrong, for the walks: preloaded into one app, it moves the
 * wall clock (CLOCK_REALTIME and what is read from it) by WALK_CLOCK_SHIFT_S seconds; the
 * monotonic clocks are left as they are, as a wrongly set clock leaves them.
 *
 *   cc -shared -fPIC -o libwalkclock.so shifted_clock.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static long long shift_s(void) {
  static long long shift = -1;
  static int read = 0;
  if (!read) {
    const char* s = getenv("WALK_CLOCK_SHIFT_S");
    shift = s ? atoll(s) : 0;
    read = 1;
  }
  return shift;
}

static int is_wall(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*) = 0;
  if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  const int rc = real(id, ts);
  if (rc == 0 && ts && is_wall(id)) ts->tv_sec += shift_s();
  return rc;
}

int gettimeofday(struct timeval* tv, void* tz) {
  static int (*real)(struct timeval*, void*) = 0;
  if (!real) real = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
  const int rc = real(tv, tz);
  if (rc == 0 && tv) tv->tv_sec += shift_s();
  return rc;
}

time_t time(time_t* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}
