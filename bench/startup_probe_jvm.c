/* A stand-in JVM library for the start-up benchmark. It accepts the default
 * arguments and, when the launcher asks it to create the JVM, writes the monotonic
 * clock, the option count and the length of the class path option to standard
 * output, then ends the process at once. */
#include <jni.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  (void)args;
  return 0;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  (void)vm;
  (void)env;
  const JavaVMInitArgs* init = (const JavaVMInitArgs*)args;
  size_t classPathLength = init->nOptions > 0 ? strlen(init->options[0].optionString) : 0;
  char line[96];
  int n = snprintf(line, sizeof line, "%lld %d %zu\n",
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec, (int)init->nOptions,
                   classPathLength);
  /* Nothing of the launcher's exit path is part of the measurement. */
  if (write(STDOUT_FILENO, line, (size_t)n) != n) _exit(3);
  _exit(0);
}
