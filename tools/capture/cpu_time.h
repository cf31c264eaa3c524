// Seconds on one of clock_gettime's clocks: the CPU time of this thread
// (CLOCK_THREAD_CPUTIME_ID) or of the whole process with its encoder
// threads (CLOCK_PROCESS_CPUTIME_ID). The capture tool reports its cost in
// CPU time, which on a busy machine counts only its own work where wall time
// would count the other processes too; the film benchmark measures the same.
#pragma once

#include <time.h>

inline double CpuSeconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
