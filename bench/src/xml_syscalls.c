/* The system calls libxml2 and libxslt need beyond those of the shared
   firmware (tests/fixtures/real/src/syscalls.c): no file system, no clock. */
#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/time.h>

int _open(const char *path, int flags, int mode) {
  (void)path;
  (void)flags;
  (void)mode;
  errno = ENOENT;
  return -1;
}

int _stat(const char *path, struct stat *st) {
  (void)path;
  (void)st;
  errno = ENOENT;
  return -1;
}

int _gettimeofday(struct timeval *now, void *zone) {
  (void)zone;
  if (now) {
    now->tv_sec = 0;
    now->tv_usec = 0;
  }
  return 0;
}

char *getcwd(char *buffer, size_t size) {
  (void)buffer;
  (void)size;
  errno = ENOSYS;
  return NULL;
}

int mkdir(const char *path, mode_t mode) {
  (void)path;
  (void)mode;
  errno = ENOSYS;
  return -1;
}
