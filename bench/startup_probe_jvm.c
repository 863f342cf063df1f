/* A stand-in JVM library for the start-up benchmark. It accepts the default
 * arguments and, when the launcher asks it to create the JVM, writes the monotonic
 * clock, the option count, the length of the class path option and the resident set
 * (VmRSS of /proc/self/status, in KiB) to standard output, then ends the process at once. */
#include <fcntl.h>
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  (void)args;
  return 0;
}

/* The resident set of the process in KiB, or -1 when /proc/self/status does not tell. */
static long residentKiB(void) {
  char text[4096];
  int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* line = strstr(text, "\nVmRSS:");
  return line != NULL ? strtol(line + 7, NULL, 10) : -1;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  (void)vm;
  (void)env;
  const JavaVMInitArgs* init = (const JavaVMInitArgs*)args;
  size_t classPathLength = init->nOptions > 0 ? strlen(init->options[0].optionString) : 0;
  char line[128];
  int n = snprintf(line, sizeof line, "%lld %d %zu %ld\n",
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec, (int)init->nOptions,
                   classPathLength, residentKiB());
  /* Nothing of the launcher's exit path is part of the measurement. */
  if (write(STDOUT_FILENO, line, (size_t)n) != n) _exit(3);
  _exit(0);
}
