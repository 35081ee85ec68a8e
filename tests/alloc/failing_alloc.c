/* The failing allocator (failing_alloc.h). It forwards to glibc's own entry points
** (__libc_malloc and the rest), so it needs no lookup of the allocator it replaces, and it
** allocates nothing itself. */
#define _GNU_SOURCE
#include "failing_alloc.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);

static int gArmed = 0;
static long gCounted = 0;
static long gFailAt = 0;
static int gFailed = 0;

// Counts one allocation while armed; true when it is the one to fail.
static int FailThisOne(void) {
  if (!gArmed) return 0;
  if (++gCounted != gFailAt) return 0;
  gFailed = 1;
  const char *trace = getenv("KC_FAIL_BACKTRACE");
  if (trace != NULL && trace[0] != '\0') {  /* where the failed allocation was asked for */
    void *frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
  }
  errno = ENOMEM;
  return 1;
}

static long EnvironmentNumber(const char *name) {
  const char *text = getenv(name);
  return text != NULL ? strtol(text, NULL, 10) : -1;
}

// Preloaded: arms after the plug-in is loaded, once.
static void PreloadArm(void) {
  static int done = 0;
  if (done) return;
  done = 1;
  const long failAt = EnvironmentNumber("KC_FAIL_ALLOCATION");
  if (failAt >= 0) FailingAllocArm(failAt);
}

static int IsPlugin(const char *path) {
  return path != NULL && (strstr(path, "KeychainPlugin") != NULL || strstr(path, "kc-plugin-") != NULL);
}

// Writes the count where the environment asks, with no allocation.
__attribute__((destructor)) static void WriteCount(void) {
  const long counted = gCounted;
  gArmed = 0;
  const char *file = getenv("KC_ALLOCATION_COUNT_FILE");
  if (file == NULL) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", counted);
  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) < 0) {
    /* nothing more to do at exit */
  }
  close(fd);
}

void FailingAllocArm(long failAt) {
  gCounted = 0;
  gFailAt = failAt;
  gFailed = 0;
  gArmed = 1;
}

void FailingAllocDisarm(void) { gArmed = 0; }
long FailingAllocCount(void) { return gCounted; }
int FailingAllocFailed(void) { return gFailed; }

void *malloc(size_t size) { return FailThisOne() ? NULL : __libc_malloc(size); }
void *calloc(size_t count, size_t size) { return FailThisOne() ? NULL : __libc_calloc(count, size); }
void *realloc(void *pointer, size_t size) {
  if (size != 0 && FailThisOne()) return NULL;
  return __libc_realloc(pointer, size);
}
void free(void *pointer) { __libc_free(pointer); }
void *memalign(size_t alignment, size_t size) {
  return FailThisOne() ? NULL : __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size) {
  void *pointer = memalign(alignment, size);
  if (pointer == NULL) return ENOMEM;
  *out = pointer;
  return 0;
}

// The plug-in is loaded through dlopen; once it is, a preloaded allocator arms.
void *dlopen(const char *path, int flags) {
  typedef void *(*Open)(const char *, int);
  static Open real = NULL;
  if (real == NULL) real = (Open)dlsym(RTLD_NEXT, "dlopen");
  void *library = real(path, flags);
  if (library != NULL && IsPlugin(path)) PreloadArm();
  return library;
}
