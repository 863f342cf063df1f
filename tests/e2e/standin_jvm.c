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
 */
#include <jni.h>
#include <stdio.h>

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
STANDIN_EXPORT jint JNI_GetDefaultJavaVMInitArgs(void* args) {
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
  *vm = NULL;
  *env = NULL;
  return JNI_ERR;
}
#endif
