/* Measures the time from just before a launcher is spawned until it calls
 * JNI_CreateJavaVM of the stand-in library (startup_probe_jvm.c), for several
 * bundles measured in turn, round after round, so that they see the same machine.
 *
 *   startup_bench ROUNDS BUNDLE_DIR...
 *
 * Each bundle directory holds a copy of the launcher named "kelvo" with the probe
 * as its JVM library. One line per bundle:
 * "DIR MEDIAN_NS MIN_NS MAX_NS OPTIONS CLASSPATH_BYTES MEDIAN_MINOR_FAULTS MEDIAN_RSS_KIB"
 * (the resident set when JNI_CreateJavaVM is called; -1 for a bundle that does not report
 * it), then
 * "page-fault NS": the median cost of a first touch of an anonymous page here, which
 * is most of what a launch with a long class path spends. Before those, one line per
 * bundle with its time in every round, in round order: "rounds DIR NS...", so that
 * two bundles can be compared round by round. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long nowNs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int compareLongLong(const void* a, const void* b) {
  long long x = *(const long long*)a, y = *(const long long*)b;
  return (x > y) - (x < y);
}

/* Runs the launcher of one bundle once; returns the nanoseconds to JNI_CreateJavaVM. */
static long long runOnce(const char* bundle, int* options, size_t* classPathBytes,
                         long long* minorFaults, long long* residentKiB) {
  char exe[4096];
  snprintf(exe, sizeof exe, "%s/kelvo", bundle);
  int out[2];
  if (pipe(out) != 0) {
    perror("pipe");
    exit(2);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  char* argv[] = {exe, NULL};
  pid_t pid;
  long long start = nowNs();
  int rc = posix_spawn(&pid, exe, &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    fprintf(stderr, "startup_bench: cannot start %s: %s\n", exe, strerror(rc));
    exit(2);
  }
  char text[256];
  size_t used = 0;
  ssize_t n;
  while (used + 1 < sizeof text && (n = read(out[0], text + used, sizeof text - 1 - used)) > 0)
    used += (size_t)n;
  text[used] = '\0';
  close(out[0]);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  *minorFaults = usage.ru_minflt;
  long long reached;
  *residentKiB = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      sscanf(text, "%lld %d %zu %lld", &reached, options, classPathBytes, residentKiB) < 3) {
    fprintf(stderr, "startup_bench: %s did not reach JNI_CreateJavaVM (status %d): %s\n", exe,
            status, text);
    exit(2);
  }
  return reached - start;
}

/* Nanoseconds per page of touching fresh anonymous memory, the median of several tries. */
static long long pageFaultCost(void) {
  enum { pages = 2048, tries = 9 };
  long long costs[tries];
  long pageSize = sysconf(_SC_PAGESIZE);
  for (int t = 0; t < tries; t++) {
    char* block = mmap(NULL, (size_t)pages * (size_t)pageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return -1;
    long long start = nowNs();
    for (long i = 0; i < pages; i++) ((volatile char*)block)[i * pageSize] = 1;
    costs[t] = (nowNs() - start) / pages;
    munmap(block, (size_t)pages * (size_t)pageSize);
  }
  qsort(costs, tries, sizeof costs[0], compareLongLong);
  return costs[tries / 2];
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: startup_bench ROUNDS BUNDLE_DIR...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  int bundles = argc - 2;
  if (rounds < 1) {
    fprintf(stderr, "startup_bench: bad round count\n");
    return 2;
  }
  long long* times = calloc((size_t)rounds * (size_t)bundles, sizeof *times);
  int* options = calloc((size_t)bundles, sizeof *options);
  size_t* classPathBytes = calloc((size_t)bundles, sizeof *classPathBytes);
  long long* faults = calloc((size_t)rounds * (size_t)bundles, sizeof *faults);
  long long* resident = calloc((size_t)rounds * (size_t)bundles, sizeof *resident);
  if (!times || !options || !classPathBytes || !faults || !resident) return 2;
  /* One unmeasured round brings the launcher, the probe and the files into the page cache. */
  for (int b = 0; b < bundles; b++)
    runOnce(argv[2 + b], &options[b], &classPathBytes[b], &faults[b], &resident[b]);
  for (int r = 0; r < rounds; r++)
    for (int b = 0; b < bundles; b++) {
      size_t i = (size_t)b * (size_t)rounds + (size_t)r;
      times[i] = runOnce(argv[2 + b], &options[b], &classPathBytes[b], &faults[i], &resident[i]);
    }
  for (int b = 0; b < bundles; b++) {
    printf("rounds %s", argv[2 + b]);
    for (int r = 0; r < rounds; r++) printf(" %lld", times[(size_t)b * (size_t)rounds + (size_t)r]);
    printf("\n");
  }
  for (int b = 0; b < bundles; b++) {
    long long* t = times + (size_t)b * (size_t)rounds;
    long long* f = faults + (size_t)b * (size_t)rounds;
    long long* m = resident + (size_t)b * (size_t)rounds;
    qsort(t, (size_t)rounds, sizeof *t, compareLongLong);
    qsort(f, (size_t)rounds, sizeof *f, compareLongLong);
    qsort(m, (size_t)rounds, sizeof *m, compareLongLong);
    printf("%s %lld %lld %lld %d %zu %lld %lld\n", argv[2 + b], t[rounds / 2], t[0], t[rounds - 1],
           options[b], classPathBytes[b], f[rounds / 2], m[rounds / 2]);
  }
  printf("page-fault %lld\n", pageFaultCost());
  return 0;
}
