/* A slow file system for the benchmark: a FUSE passthrough of a source
 * directory that waits a fixed time in every request it answers (but the
 * releases of closed files, which the client does not wait for), as a
 * network share waits for each round trip.
 *
 *   slowfs --source=DIR --delay-us=N [FUSE options] MOUNTPOINT
 *
 * Requests are answered on as many threads as the kernel sends them on (up
 * to max_threads, 256 unless given), so that a client with many calls in
 * flight sees the delay once per call, not once per call in a queue. Inode
 * numbers are the source's, in directory listings too. Build:
 *
 *   cc -O2 -o slowfs bench/slowfs.c $(pkg-config fuse3 --cflags --libs)
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static struct {
  char *source;
  unsigned long delay_us;
  int source_fd;
} cfg;

static const struct fuse_opt options[] = {
    {"--source=%s", offsetof(__typeof__(cfg), source), 0},
    {"--delay-us=%lu", offsetof(__typeof__(cfg), delay_us), 0},
    FUSE_OPT_END,
};

/* The wait of one request. */
static void round_trip(void) {
  if (cfg.delay_us == 0) return;
  struct timespec ts = {(time_t)(cfg.delay_us / 1000000), (long)(cfg.delay_us % 1000000) * 1000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

/* The path below the source directory ("." for the root). */
static const char *rel(const char *path) { return path[1] ? path + 1 : "."; }

static int result(int rc) { return rc < 0 ? -errno : 0; }

static void *on_init(struct fuse_conn_info *conn, struct fuse_config *c) {
  /* The kernel sends the releases of closed files in the background, at
   * most this many at once; with the default (12) a client closing faster
   * than they are answered leaves its closed directories open here. */
  conn->max_background = 1024;
  conn->congestion_threshold = 768;
  c->use_ino = 1;
  c->readdir_ino = 1;
  return NULL;
}

static int on_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  round_trip();
  if (fi) return result(fstat((int)fi->fh, st));
  return result(fstatat(cfg.source_fd, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int on_readlink(const char *path, char *buf, size_t size) {
  round_trip();
  ssize_t n = readlinkat(cfg.source_fd, rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

static int on_mkdir(const char *path, mode_t mode) {
  round_trip();
  return result(mkdirat(cfg.source_fd, rel(path), mode));
}

static int on_rmdir(const char *path) {
  round_trip();
  return result(unlinkat(cfg.source_fd, rel(path), AT_REMOVEDIR));
}

static int on_unlink(const char *path) {
  round_trip();
  return result(unlinkat(cfg.source_fd, rel(path), 0));
}

static int on_symlink(const char *target, const char *path) {
  round_trip();
  return result(symlinkat(target, cfg.source_fd, rel(path)));
}

static int on_rename(const char *from, const char *to, unsigned int flags) {
  round_trip();
  return result(renameat2(cfg.source_fd, rel(from), cfg.source_fd, rel(to), flags));
}

static int on_access(const char *path, int mask) {
  round_trip();
  return result(faccessat(cfg.source_fd, rel(path), mask, AT_SYMLINK_NOFOLLOW));
}

static int on_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  round_trip();
  if (fi) return result(futimens((int)fi->fh, tv));
  return result(utimensat(cfg.source_fd, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int on_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  round_trip();
  if (fi) return result(fchmod((int)fi->fh, mode));
  return result(fchmodat(cfg.source_fd, rel(path), mode, 0));
}

static int on_opendir(const char *path, struct fuse_file_info *fi) {
  round_trip();
  int fd = openat(cfg.source_fd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR *d = fdopendir(fd);
  if (!d) {
    int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)d;
  return 0;
}

static int on_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  round_trip();
  DIR *d = (DIR *)(uintptr_t)fi->fh;
  if (offset == 0)
    rewinddir(d);
  else
    seekdir(d, offset);
  for (;;) {
    errno = 0;
    struct dirent *e = readdir(d);
    if (!e) return errno ? -errno : 0;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)(e->d_type << 12);
    if (fill(buf, e->d_name, &st, e->d_off, 0)) return 0;
  }
}

/* No wait in the releases: the client does not wait for them. */
static int on_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  closedir((DIR *)(uintptr_t)fi->fh);
  return 0;
}

static int on_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  round_trip();
  int fd = openat(cfg.source_fd, rel(path), fi->flags | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int on_open(const char *path, struct fuse_file_info *fi) {
  round_trip();
  int fd = openat(cfg.source_fd, rel(path), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int on_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)path;
  round_trip();
  ssize_t n = pread((int)fi->fh, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int on_write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)path;
  round_trip();
  ssize_t n = pwrite((int)fi->fh, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int on_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int on_statfs(const char *path, struct statvfs *st) {
  (void)path;
  round_trip();
  return result(fstatvfs(cfg.source_fd, st));
}

static const struct fuse_operations operations = {
    .init = on_init,
    .getattr = on_getattr,
    .readlink = on_readlink,
    .mkdir = on_mkdir,
    .rmdir = on_rmdir,
    .unlink = on_unlink,
    .symlink = on_symlink,
    .rename = on_rename,
    .access = on_access,
    .utimens = on_utimens,
    .chmod = on_chmod,
    .opendir = on_opendir,
    .readdir = on_readdir,
    .releasedir = on_releasedir,
    .create = on_create,
    .open = on_open,
    .read = on_read,
    .write = on_write,
    .release = on_release,
    .statfs = on_statfs,
};

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &cfg, options, NULL) != 0) return 2;
  if (!cfg.source) {
    fprintf(stderr, "usage: slowfs --source=DIR --delay-us=N [FUSE options] MOUNTPOINT\n");
    return 2;
  }
  /* Every directory a client holds open is one here, and a client with
   * many workers holds many: as many as the system allows, else the hard
   * limit. */
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    struct rlimit most = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_NOFILE, &most) != 0) {
      rl.rlim_cur = rl.rlim_max;
      setrlimit(RLIMIT_NOFILE, &rl);
    }
  }
  cfg.source_fd = open(cfg.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cfg.source_fd < 0) {
    perror(cfg.source);
    return 1;
  }
  int given = 0;
  for (int i = 0; i < args.argc; ++i) given |= strstr(args.argv[i], "max_threads") != NULL;
  if (!given) fuse_opt_add_arg(&args, "-omax_threads=256");
  int rc = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return rc;
}
