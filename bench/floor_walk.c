/* The least a cleaning walk can do on Linux, for comparison with Vacora's
 * figures: one thread, one pass, depth first, every call relative to the
 * open parent. Each directory is opened (O_NOFOLLOW | O_DIRECTORY), read
 * with getdents64 to the end, its subdirectories walked, and it is removed
 * with unlinkat when nothing stayed in it. No report is written.
 *
 *   floor_walk [--identity] ROOT
 *
 * --identity adds the checks Vacora makes: an fstat after every open (the
 * identity) and an fstatat of the entry right before its unlinkat.
 * Prints the numbers of directories seen and removed. Build:
 *   cc -O2 -o floor_walk bench/floor_walk.c
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static int identity = 0;
static long seen = 0, removed = 0;

/* Walks the directory open at `fd`; returns whether it is empty now. */
static int walk(int fd) {
  char buf[32768];
  char* names = NULL;
  size_t used = 0, cap = 0;
  int others = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0) others = 1;
      break;
    }
    for (long at = 0; at < n;) {
      struct linux_dirent64* d = (struct linux_dirent64*)(buf + at);
      at += d->d_reclen;
      if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
      if (d->d_type != DT_DIR) {
        others = 1;
        continue;
      }
      size_t len = strlen(d->d_name) + 1;
      if (used + len > cap) {
        cap = (cap + len) * 2;
        names = realloc(names, cap);
      }
      memcpy(names + used, d->d_name, len);
      used += len;
    }
  }
  int kept = others;
  for (size_t at = 0; at < used; at += strlen(names + at) + 1) {
    const char* name = names + at;
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      kept = 1;
      continue;
    }
    ++seen;
    struct stat st;
    if (identity) fstat(child, &st);
    int empty = walk(child);
    close(child);
    if (!empty) {
      kept = 1;
      continue;
    }
    if (identity && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      kept = 1;
      continue;
    }
    if (unlinkat(fd, name, AT_REMOVEDIR) == 0)
      ++removed;
    else
      kept = 1;
  }
  free(names);
  return !kept;
}

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && !strcmp(argv[arg], "--identity")) identity = 1, ++arg;
  if (arg + 1 != argc) {
    fprintf(stderr, "usage: floor_walk [--identity] ROOT\n");
    return 2;
  }
  int fd = open(argv[arg], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[arg]);
    return 1;
  }
  walk(fd);
  close(fd);
  printf("seen %ld removed %ld\n", seen, removed);
  return 0;
}
