// Two glibc functions that the statically linked C++ runtime of a toolchain built
// on glibc 2.36 calls: defined here, they keep the executables' glibc requirement
// at that of the start-up code (2.34), so that they run on older distributions too.
// They are hidden: only the executables' own references bind to them, and shared
// libraries loaded later (the JVM's C++ runtime) keep using glibc's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#if defined(DLFO_STRUCT_HAS_EH_DBASE) && (DLFO_STRUCT_HAS_EH_DBASE || DLFO_STRUCT_HAS_EH_COUNT)
#error "this platform's unwinder needs more of struct dl_find_object than is filled here"
#endif

/// Random bits for std::random_device; like glibc's, it aborts when the kernel has none to give.
__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  size_t filled = 0;
  while (filled < sizeof value) {
    ssize_t n = getrandom((char*)&value + filled, sizeof value - filled, 0);
    if (n < 0 && errno != EINTR) abort();
    if (n > 0) filled += (size_t)n;
  }
  return value;
}

struct find_request {
  uintptr_t address;
  struct dl_find_object* result;
  int found;
};

static int findInObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct find_request* request = data;
  uintptr_t start = UINTPTR_MAX, end = 0;
  void* ehFrame = NULL;
  int contains = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* phdr = &info->dlpi_phdr[i];
    uintptr_t segment = info->dlpi_addr + phdr->p_vaddr;
    if (phdr->p_type == PT_LOAD) {
      if (segment < start) start = segment;
      if (segment + phdr->p_memsz > end) end = segment + phdr->p_memsz;
      if (request->address >= segment && request->address < segment + phdr->p_memsz) contains = 1;
    } else if (phdr->p_type == PT_GNU_EH_FRAME) {
      ehFrame = (void*)segment;
    }
  }
  if (!contains) return 0;
  memset(request->result, 0, sizeof *request->result);
  request->result->dlfo_map_start = (void*)start;
  request->result->dlfo_map_end = (void*)end;
  request->result->dlfo_eh_frame = ehFrame;
  request->found = 1;
  return 1;
}

/// The loaded object that holds an address, found the way the unwinder did before glibc 2.35.
__attribute__((visibility("hidden"))) int _dl_find_object(void* address,
                                                          struct dl_find_object* result) {
  struct find_request request = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(findInObject, &request);
  if (!request.found) return -1;
  // Looked up outside the iteration, which holds the loader's lock.
  Dl_info info;
  struct link_map* map = NULL;
  if (dladdr1(address, &info, (void**)&map, RTLD_DL_LINKMAP)) result->dlfo_link_map = map;
  return 0;
}
