/* A fault-injection library for the black-box tests, loaded into the tool
 * with LD_PRELOAD (into Wine's own process too, for the Windows build). It
 * does nothing unless one of these environment variables is set:
 *
 *   VACORA_SHIM_READ_FAIL=NAME     directory reads (getdents64 through
 *   VACORA_SHIM_READ_FAIL_FROM=N   syscall() or its wrapper, readdir) on a
 *                                  directory named NAME hand out one entry
 *                                  per call; the Nth such read in the
 *                                  process (default 1) and every later one
 *                                  fail with EIO. With it set, fstatfs
 *                                  tells every file system a FUSE one, so
 *                                  that the tool takes no read for the
 *                                  last on the strength of tmpfs's marks.
 *
 *   VACORA_SHIM_OPEN_FAIL=NAME     opens (openat, open) of an object named
 *   VACORA_SHIM_OPEN_FAIL_FROM=N   NAME fail with EIO from the Nth such open
 *                                  in the process (default 1) on.
 *
 *   VACORA_SHIM_PAUSE=CALL:NAME:N  the Nth call of CALL on an object named
 *   VACORA_SHIM_PAUSE_DIR=DIR      NAME ("x*": any name that starts with
 *                                  "x", "*" any name) creates DIR/paused,
 *                                  holding "CALL NAME", and waits until
 *                                  DIR/go exists before it goes on. CALL is
 *                                  remove (unlinkat, unlink, rmdir), open
 *                                  (openat, open) or stat (the stat family
 *                                  with a path).
 *
 *   VACORA_SHIM_EXCHANGE_AT=open:NAME:N  around the Nth open (openat,
 *   VACORA_SHIM_EXCHANGE_A=PATH          open) of an object named NAME,
 *   VACORA_SHIM_EXCHANGE_B=PATH          the objects at the two
 *                                  paths change places (renameat2 with
 *                                  RENAME_EXCHANGE) right before the call
 *                                  and change back right after it: another
 *                                  user swapping two names in a loop who
 *                                  wins the race at exactly that call.
 *
 *   VACORA_SHIM_THREAD_FAIL_FROM=N the Nth pthread_create in the process
 *                                  and every later one fail with EAGAIN, as
 *                                  when no memory is left for a stack.
 *
 *   VACORA_SHIM_MALLOC_FAIL_FROM=N the Nth operator new in the process and
 *   VACORA_SHIM_MALLOC_FAIL_COUNT=K the K-1 after it (default: all later
 *                                  ones) throw std::bad_alloc. Only where the
 *                                  tool's operator new is a Linux library's
 *                                  (not in the Windows build under Wine).
 *   VACORA_SHIM_MALLOC_TALLY=FILE  writes the number of operator new calls
 *                                  the process made to FILE as it ends.
 *
 *   VACORA_SHIM_DELAY_US=N         every open, stat, directory read and
 *                                  remove above waits N microseconds
 *                                  first, as on a file system where each
 *                                  call is a round trip (a network share).
 *   VACORA_SHIM_THREADS=FILE       writes the number of threads that made
 *                                  such calls to FILE as the process ends.
 *
 *   VACORA_SHIM_TRACE=FILE         appends "PID CALL NAME TID" for every call
 *                                  above, so that a test can rehearse a run
 *                                  and learn at which call to pause.
 *
 * NAME is always the last component of the path the call names (of the
 * directory an open descriptor stands for, for reads and for calls relative
 * to a descriptor with an empty path). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static void *next_fn(const char *name) { return dlsym(RTLD_NEXT, name); }

/* ---- Names ------------------------------------------------------------------ */

/* The last component of `path` (trailing slashes ignored) into `out`. */
static void last_component(const char *path, char *out, size_t size) {
  size_t len = strlen(path);
  while (len > 1 && path[len - 1] == '/') --len;
  size_t start = len;
  while (start > 0 && path[start - 1] != '/') --start;
  size_t n = len - start < size - 1 ? len - start : size - 1;
  memcpy(out, path + start, n);
  out[n] = 0;
}

/* The last component of what descriptor `fd` stands for; "" when unknown.
 * The calling thread's own table is asked: a worker may have one of its own. */
static void fd_name(int fd, char *out, size_t size) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    out[0] = 0;
    return;
  }
  target[n] = 0;
  last_component(target, out, size);
}

/* The name a call relative to `dirfd` acts on. */
static void at_name(int dirfd, const char *path, char *out, size_t size) {
  if (path && path[0]) {
    last_component(path, out, size);
  } else {
    fd_name(dirfd, out, size);
  }
}

/* ---- Delay ---------------------------------------------------------------------- */

static long delay_us = -1; /* -1: not read yet */
static long caller_count;
static __thread int counted;
static const char *threads_file;

__attribute__((destructor)) static void write_threads(void) {
  if (!threads_file) return;
  FILE *f = fopen(threads_file, "w");
  if (!f) return;
  fprintf(f, "%ld\n", __atomic_load_n(&caller_count, __ATOMIC_SEQ_CST));
  fclose(f);
}

/* Before every call the shim sees: counts the calling thread, then waits. */
static void delay(void) {
  if (!threads_file) threads_file = getenv("VACORA_SHIM_THREADS");
  if (threads_file && !counted) {
    counted = 1;
    __atomic_add_fetch(&caller_count, 1, __ATOMIC_SEQ_CST);
  }
  long us = __atomic_load_n(&delay_us, __ATOMIC_RELAXED);
  if (us < 0) {
    const char *v = getenv("VACORA_SHIM_DELAY_US");
    us = v ? strtol(v, NULL, 10) : 0;
    __atomic_store_n(&delay_us, us, __ATOMIC_RELAXED);
  }
  if (us <= 0) return;
  int saved = errno;
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  errno = saved;
}

/* ---- Tracing -------------------------------------------------------------------- */

static void trace(const char *call, const char *name) {
  const char *file = getenv("VACORA_SHIM_TRACE");
  if (!file) return;
  static int (*real_open)(const char *, int, ...);
  if (!real_open) real_open = next_fn("open");
  int fd = real_open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[4200];
  int n = snprintf(line, sizeof line, "%d %s %s %d\n", (int)getpid(), call, name, (int)gettid());
  if (n > 0) {
    ssize_t w = write(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    (void)w;
  }
  close(fd);
}

/* ---- Pausing ------------------------------------------------------------------- */

static long pause_count;

static void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

/* Called before the real call: traces it and pauses when it is the one. */
static void before(const char *call, const char *name) {
  delay();
  int saved = errno;
  trace(call, name);
  const char *pause_at = getenv("VACORA_SHIM_PAUSE");
  const char *dir = getenv("VACORA_SHIM_PAUSE_DIR");
  if (!pause_at || !dir) {
    errno = saved;
    return;
  }
  char want_call[32], want_name[256];
  long want_n = 0;
  const char *c1 = strchr(pause_at, ':');
  const char *c2 = c1 ? strrchr(pause_at, ':') : NULL;
  if (!c1 || c2 == c1 || (size_t)(c1 - pause_at) >= sizeof want_call ||
      (size_t)(c2 - c1 - 1) >= sizeof want_name) {
    errno = saved;
    return;
  }
  memcpy(want_call, pause_at, (size_t)(c1 - pause_at));
  want_call[c1 - pause_at] = 0;
  memcpy(want_name, c1 + 1, (size_t)(c2 - c1 - 1));
  want_name[c2 - c1 - 1] = 0;
  want_n = strtol(c2 + 1, NULL, 10);
  /* A NAME that ends in "*" matches every name that starts with the rest. */
  size_t len = strlen(want_name);
  const int name_fits = len > 0 && want_name[len - 1] == '*' ? strncmp(want_name, name, len - 1) == 0
                                                             : strcmp(want_name, name) == 0;
  if (strcmp(want_call, call) != 0 || !name_fits) {
    errno = saved;
    return;
  }
  if (__atomic_add_fetch(&pause_count, 1, __ATOMIC_SEQ_CST) != want_n) {
    errno = saved;
    return;
  }
  static int (*real_open)(const char *, int, ...);
  if (!real_open) real_open = next_fn("open");
  char path[4200];
  snprintf(path, sizeof path, "%s/paused", dir);
  int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[512];
    int n = snprintf(line, sizeof line, "%s %s\n", call, name);
    ssize_t w = write(fd, line, (size_t)n);
    (void)w;
    close(fd);
  }
  /* Waits for the test at most two minutes, so that a test that died does
   * not leave the tool hanging. */
  snprintf(path, sizeof path, "%s/go", dir);
  for (int i = 0; i < 60000 && access(path, F_OK) != 0; ++i) sleep_ms(2);
  errno = saved;
}

/* ---- Exchanging two names around one call ------------------------------------------ */

static long exchange_count;

/* Whether `call` on `name` matches the setting "CALL:NAME:N" in the variable
 * `var`, counting the matches in `count`: 1 when this is the Nth. */
static int nth_call(const char *var, long *count, const char *call, const char *name) {
  const char *at = getenv(var);
  if (!at) return 0;
  const char *c1 = strchr(at, ':');
  const char *c2 = c1 ? strrchr(at, ':') : NULL;
  if (!c1 || c2 == c1) return 0;
  if ((size_t)(c1 - at) != strlen(call) || strncmp(at, call, (size_t)(c1 - at)) != 0) return 0;
  if ((size_t)(c2 - c1 - 1) != strlen(name) || strncmp(c1 + 1, name, (size_t)(c2 - c1 - 1)) != 0) return 0;
  return __atomic_add_fetch(count, 1, __ATOMIC_SEQ_CST) == strtol(c2 + 1, NULL, 10);
}

/* Exchanges the two paths of the environment; errno is kept. */
static void exchange_paths(void) {
  int saved = errno;
  const char *a = getenv("VACORA_SHIM_EXCHANGE_A");
  const char *b = getenv("VACORA_SHIM_EXCHANGE_B");
  if (a && b) syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, 2 /* RENAME_EXCHANGE */);
  errno = saved;
}

/* ---- Directory reads ------------------------------------------------------------- */

static long read_count;

/* Whether reads of the directory behind `fd` are faulty; when they are,
 * `fail` says whether this read fails. */
static int faulty_dir(int fd, int *fail) {
  const char *want = getenv("VACORA_SHIM_READ_FAIL");
  if (!want) return 0;
  char name[256];
  fd_name(fd, name, sizeof name);
  if (strcmp(name, want) != 0) return 0;
  const char *from = getenv("VACORA_SHIM_READ_FAIL_FROM");
  long n = __atomic_add_fetch(&read_count, 1, __ATOMIC_SEQ_CST);
  *fail = n >= (from ? strtol(from, NULL, 10) : 1);
  return 1;
}

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static long (*real_syscall)(long, ...);

static long raw_getdents64(int fd, void *buf, size_t count) {
  if (!real_syscall) real_syscall = next_fn("syscall");
  return real_syscall(SYS_getdents64, (long)fd, (long)buf, (long)count);
}

/* getdents64 on `fd`: on a faulty directory one entry per call, or EIO. */
static long shim_getdents64(int fd, void *buf, size_t count) {
  delay();
  int fail = 0;
  if (!faulty_dir(fd, &fail)) return raw_getdents64(fd, buf, count);
  char name[256];
  fd_name(fd, name, sizeof name);
  trace("getdents64", name);
  if (fail) {
    errno = EIO;
    return -1;
  }
  long n = raw_getdents64(fd, buf, count);
  if (n <= 0) return n;
  const struct linux_dirent64 *d = buf;
  /* Hand out the first entry only; the next read starts after it. */
  lseek(fd, d->d_off, SEEK_SET);
  return d->d_reclen;
}

static long shim_openat2(int dirfd, const char *path, void *how, size_t size);

EXPORT long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_getdents64) return shim_getdents64((int)a[0], (void *)a[1], (size_t)a[2]);
#ifdef SYS_openat2
  if (number == SYS_openat2) return shim_openat2((int)a[0], (const char *)a[1], (void *)a[2], (size_t)a[3]);
#endif
  if (!real_syscall) real_syscall = next_fn("syscall");
  return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

EXPORT ssize_t getdents64(int fd, void *buf, size_t count) {
  return (ssize_t)shim_getdents64(fd, buf, count);
}

/* Where reads are made faulty, every file system shows as FUSE's. */
static int shim_fstatfs(const char *real_name, int fd, void *sf) {
  int (*real)(int, void *) = next_fn(real_name);
  int r = real(fd, sf);
  if (r == 0 && getenv("VACORA_SHIM_READ_FAIL")) ((struct statfs *)sf)->f_type = 0x65735546; /* FUSE */
  return r;
}

EXPORT int fstatfs(int fd, struct statfs *sf) { return shim_fstatfs("fstatfs", fd, sf); }
EXPORT int fstatfs64(int fd, struct statfs64 *sf) { return shim_fstatfs("fstatfs64", fd, sf); }

static struct dirent *shim_readdir(DIR *dir, const char *real_name) {
  struct dirent *(*real)(DIR *) = next_fn(real_name);
  delay();
  int fail = 0;
  if (faulty_dir(dirfd(dir), &fail)) {
    char name[256];
    fd_name(dirfd(dir), name, sizeof name);
    trace("readdir", name);
    if (fail) {
      errno = EIO;
      return NULL;
    }
  }
  return real(dir);
}

EXPORT struct dirent *readdir(DIR *dir) { return shim_readdir(dir, "readdir"); }
EXPORT struct dirent64 *readdir64(DIR *dir) { return (struct dirent64 *)shim_readdir(dir, "readdir64"); }

/* ---- Calls that name a path ------------------------------------------------------ */

EXPORT int unlinkat(int dirfd, const char *path, int flags) {
  static int (*real)(int, const char *, int);
  if (!real) real = next_fn("unlinkat");
  char name[256];
  at_name(dirfd, path, name, sizeof name);
  before("remove", name);
  return real(dirfd, path, flags);
}

static int shim_remove(const char *real_name, const char *path) {
  int (*real)(const char *) = next_fn(real_name);
  char name[256];
  last_component(path, name, sizeof name);
  before("remove", name);
  return real(path);
}

EXPORT int rmdir(const char *path) { return shim_remove("rmdir", path); }
EXPORT int unlink(const char *path) { return shim_remove("unlink", path); }

static long open_count;

/* Whether this open of `name` is one that must fail. */
static int failing_open(const char *name) {
  const char *want = getenv("VACORA_SHIM_OPEN_FAIL");
  if (!want || strcmp(name, want) != 0) return 0;
  const char *from = getenv("VACORA_SHIM_OPEN_FAIL_FROM");
  return __atomic_add_fetch(&open_count, 1, __ATOMIC_SEQ_CST) >= (from ? strtol(from, NULL, 10) : 1);
}

/* What every open the shim watches does before it goes to the OS: the hold,
   a failure asked for, and whether two paths are exchanged around it.
   Returns 1, errno set, where the open is to fail. */
static int before_open(int dirfd, const char *path, int *exchange) {
  char name[256];
  at_name(dirfd, path, name, sizeof name);
  before("open", name);
  if (failing_open(name)) {
    errno = EIO;
    return 1;
  }
  *exchange = nth_call("VACORA_SHIM_EXCHANGE_AT", &exchange_count, "open", name);
  return 0;
}

static int shim_openat(const char *real_name, int dirfd, const char *path, int flags, mode_t mode) {
  int (*real)(int, const char *, int, ...) = next_fn(real_name);
  int exchange = 0;
  if (before_open(dirfd, path, &exchange)) return -1;
  if (exchange) exchange_paths();
  int fd = real(dirfd, path, flags, mode);
  if (exchange) exchange_paths();
  return fd;
}

/* openat2 through syscall(): an open like the others above. */
static long shim_openat2(int dirfd, const char *path, void *how, size_t size) {
  if (!real_syscall) real_syscall = next_fn("syscall");
  int exchange = 0;
  if (before_open(dirfd, path, &exchange)) return -1;
  if (exchange) exchange_paths();
  long fd = real_syscall(SYS_openat2, (long)dirfd, (long)path, (long)how, (long)size);
  if (exchange) exchange_paths();
  return fd;
}

static int shim_open(const char *real_name, const char *path, int flags, mode_t mode) {
  int (*real)(const char *, int, ...) = next_fn(real_name);
  char name[256];
  last_component(path, name, sizeof name);
  before("open", name);
  if (failing_open(name)) {
    errno = EIO;
    return -1;
  }
  return real(path, flags, mode);
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

EXPORT int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return shim_openat("openat", dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return shim_openat("openat64", dirfd, path, flags, mode);
}

EXPORT int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return shim_open("open", path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return shim_open("open64", path, flags, mode);
}

/* The checked forms that a build with _FORTIFY_SOURCE calls in their place. */
EXPORT int __openat_2(int dirfd, const char *path, int flags) {
  return shim_openat("__openat_2", dirfd, path, flags, 0);
}

EXPORT int __openat64_2(int dirfd, const char *path, int flags) {
  return shim_openat("__openat64_2", dirfd, path, flags, 0);
}

EXPORT int __open_2(const char *path, int flags) { return shim_open("__open_2", path, flags, 0); }

EXPORT int __open64_2(const char *path, int flags) { return shim_open("__open64_2", path, flags, 0); }

static int shim_fstatat(const char *real_name, int dirfd, const char *path, void *st, int flags) {
  int (*real)(int, const char *, void *, int) = next_fn(real_name);
  char name[256];
  at_name(dirfd, path, name, sizeof name);
  before("stat", name);
  return real(dirfd, path, st, flags);
}

static int shim_stat(const char *real_name, const char *path, void *st) {
  int (*real)(const char *, void *) = next_fn(real_name);
  char name[256];
  last_component(path, name, sizeof name);
  before("stat", name);
  return real(path, st);
}

EXPORT int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  return shim_fstatat("fstatat", dirfd, path, st, flags);
}
EXPORT int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
  return shim_fstatat("fstatat64", dirfd, path, st, flags);
}
EXPORT int stat(const char *path, struct stat *st) { return shim_stat("stat", path, st); }
EXPORT int stat64(const char *path, struct stat64 *st) { return shim_stat("stat64", path, st); }
EXPORT int lstat(const char *path, struct stat *st) { return shim_stat("lstat", path, st); }
EXPORT int lstat64(const char *path, struct stat64 *st) { return shim_stat("lstat64", path, st); }

/* ---- Threads and memory ------------------------------------------------------- */

static long thread_count;

EXPORT int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
  static int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  if (!real) real = next_fn("pthread_create");
  const char *from = getenv("VACORA_SHIM_THREAD_FAIL_FROM");
  if (from && __atomic_add_fetch(&thread_count, 1, __ATOMIC_SEQ_CST) >= strtol(from, NULL, 10)) return EAGAIN;
  return real(thread, attr, start, arg);
}

static long new_count;
static const char *tally_file;

__attribute__((destructor)) static void write_tally(void) {
  if (!tally_file) return;
  FILE *f = fopen(tally_file, "w");
  if (!f) return;
  fprintf(f, "%ld\n", __atomic_load_n(&new_count, __ATOMIC_SEQ_CST));
  fclose(f);
}

/* C++'s operator new(size_t), taken over so that a sanitizer's allocator
 * (which replaces malloc) stays in charge: a failure asks the next operator
 * new for more than any process can have, which throws std::bad_alloc. */
EXPORT void *_Znwm(size_t size) {
  static void *(*real)(size_t);
  if (!real) real = next_fn("_Znwm");
  const char *from = getenv("VACORA_SHIM_MALLOC_FAIL_FROM");
  if (!tally_file) tally_file = getenv("VACORA_SHIM_MALLOC_TALLY");
  if (from || tally_file) {
    const long n = __atomic_add_fetch(&new_count, 1, __ATOMIC_SEQ_CST);
    const char *count = getenv("VACORA_SHIM_MALLOC_FAIL_COUNT");
    const long first = from ? strtol(from, NULL, 10) : 0;
    if (from && n >= first && (!count || n < first + strtol(count, NULL, 10))) size = SIZE_MAX / 2;
  }
  return real(size);
}
