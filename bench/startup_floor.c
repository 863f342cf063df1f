/* The floor of the start-up benchmark: a program that does nothing but report the
 * monotonic clock the way the probe JVM library does, so that the cost of creating a
 * process and loading a program shows apart from the launcher's own work. */
#include <stdio.h>
#include <time.h>

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("%lld 0 0\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  return 0;
}
