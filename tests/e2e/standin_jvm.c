/*
 * Stand-in for the JVM library, for the launcher's paths that a real JVM never takes.
 * Each build of this file is one variant, chosen by a compile definition:
 *
 *   STANDIN_DEFAULTS_REFUSED  JNI_GetDefaultJavaVMInitArgs refuses every version.
 *   STANDIN_NO_DEFAULT_ARGS   the library has no JNI_GetDefaultJavaVMInitArgs.
 *   STANDIN_NO_CREATE_VM      the library has no JNI_CreateJavaVM.
 *   STANDIN_CREATE_FAILS      JNI_CreateJavaVM fails.
 *
 * Every call prints what it was given on standard output, one "standin: " line per
 * item, so that a test sees the initialisation record exactly as the launcher made it.
 * Asked with a JNI 1.1 record, JNI_GetDefaultJavaVMInitArgs answers as the JVM does: it
 * refuses the version but gives its default thread stack size, kStandinStackSize.
 * JNI_CreateJavaVM also prints the stack size of the thread it runs on and whether that
 * is the process's initial thread.
 */
#define _GNU_SOURCE
#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#define STANDIN_EXPORT __attribute__((visibility("default")))

static void printRecord(const char* function, const JavaVMInitArgs* args) {
  printf("standin: %s version 0x%08x nOptions %d ignoreUnrecognized %d\n", function,
         (unsigned)args->version, (int)args->nOptions, (int)args->ignoreUnrecognized);
  if (args->options == NULL) {
    printf("standin: options null\n");
  } else {
    for (jint i = 0; i < args->nOptions; ++i) {
      printf("standin: option %d [%s]%s\n", (int)i, args->options[i].optionString,
             args->options[i].extraInfo == NULL ? "" : " with extraInfo");
    }
  }
  fflush(stdout);
}

#ifndef STANDIN_NO_DEFAULT_ARGS
/* The default thread stack size it gives, unlike any JVM's or the stack limit's. */
#define kStandinStackSize (1536 * 1024)

/* The JNI 1.1 record, of which only the first fields are read or written. */
typedef struct {
  jint version;
  char** properties;
  jint checkSource;
  jint nativeStackSize;
  jint javaStackSize;
} StandinInitArgs11;

STANDIN_EXPORT jint JNI_GetDefaultJavaVMInitArgs(void* args) {
  if (((const JavaVMInitArgs*)args)->version == JNI_VERSION_1_1) {
    StandinInitArgs11* args11 = (StandinInitArgs11*)args;
    printf("standin: JNI_GetDefaultJavaVMInitArgs version 0x%08x gives javaStackSize %d\n",
           (unsigned)args11->version, (int)kStandinStackSize);
    fflush(stdout);
    args11->version = JNI_VERSION_1_2;
    args11->javaStackSize = kStandinStackSize;
    return JNI_ERR;
  }
  printRecord("JNI_GetDefaultJavaVMInitArgs", (const JavaVMInitArgs*)args);
#ifdef STANDIN_DEFAULTS_REFUSED
  return JNI_EVERSION;
#else
  return JNI_OK;
#endif
}
#endif

#ifndef STANDIN_NO_CREATE_VM
STANDIN_EXPORT jint JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  printRecord("JNI_CreateJavaVM", (const JavaVMInitArgs*)args);
  pthread_attr_t attributes;
  void* stackAddress = NULL;
  size_t stackSize = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &stackAddress, &stackSize);
    pthread_attr_destroy(&attributes);
  }
  printf("standin: thread stack %zu on %s\n", stackSize,
         syscall(SYS_gettid) == getpid() ? "the initial thread" : "a thread of its own");
  fflush(stdout);
  *vm = NULL;
  *env = NULL;
  return JNI_ERR;
}
#endif
