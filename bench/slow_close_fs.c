/* A stand-in for a virus scanner's check at close: a FUSE pass-through of
 * one folder whose release of a file that was written sleeps a while (2 ms
 * unless ZR_SLOW_CLOSE_US says otherwise) before it closes it. Multi-
 * threaded (libfuse3's default loop), so closes on several threads overlap
 * as they do under a real scanner. The sleep is in the flush of each close
 * of a file opened for writing, which the closing process waits for.
 *   slow_close_fs BACKING_DIR MOUNTPOINT [fuse options]   (fusermount3 -u MOUNTPOINT ends it)
 * Built by bench/extract.sh: cc -O2 slow_close_fs.c $(pkg-config --cflags --libs fuse3) */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int backing = -1; /* the backing folder, opened once */
static long closeDelayUs = 2000;

/* The path relative to the backing folder: "." for the root. */
static const char* rel(const char* path) { return path[1] ? path + 1 : "."; }

/* fi->fh holds the descriptor; the top bit says the file was opened for
 * writing (set at open and create: the kernel keeps the handle given there,
 * not changes made to it later). */
#define WRITTEN (1ull << 63)

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi) return fstat((int)(fi->fh & ~WRITTEN), st) ? -errno : 0;
    return fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
}
static int fs_access(const char* path, int mask) { return faccessat(backing, rel(path), mask, 0) ? -errno : 0; }
static int fs_readlink(const char* path, char* buf, size_t size) {
    ssize_t n = readlinkat(backing, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = 0;
    return 0;
}
static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)off; (void)fi; (void)flags;
    int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* d = fdopendir(fd);
    if (!d) { close(fd); return -errno; }
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(e->d_type << 12);
        if (fill(buf, e->d_name, &st, 0, 0)) break;
    }
    closedir(d);
    return 0;
}
static int fs_mkdir(const char* path, mode_t mode) { return mkdirat(backing, rel(path), mode) ? -errno : 0; }
static int fs_unlink(const char* path) { return unlinkat(backing, rel(path), 0) ? -errno : 0; }
static int fs_rmdir(const char* path) { return unlinkat(backing, rel(path), AT_REMOVEDIR) ? -errno : 0; }
static int fs_symlink(const char* from, const char* to) { return symlinkat(from, backing, rel(to)) ? -errno : 0; }
static int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (flags) return -EINVAL;
    return renameat(backing, rel(from), backing, rel(to)) ? -errno : 0;
}
static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi) return fchmod((int)(fi->fh & ~WRITTEN), mode) ? -errno : 0;
    return fchmodat(backing, rel(path), mode, 0) ? -errno : 0;
}
static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    (void)fi;
    return fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
}
static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) {
        return ftruncate((int)(fi->fh & ~WRITTEN), size) ? -errno : 0;
    }
    int fd = openat(backing, rel(path), O_WRONLY);
    if (fd < 0) return -errno;
    int r = ftruncate(fd, size) ? -errno : 0;
    close(fd);
    return r;
}
static int fs_utimens(const char* path, const struct timespec ts[2], struct fuse_file_info* fi) {
    if (fi) return futimens((int)(fi->fh & ~WRITTEN), ts) ? -errno : 0;
    return utimensat(backing, rel(path), ts, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
}
static int fs_open(const char* path, struct fuse_file_info* fi) {
    int fd = openat(backing, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = (unsigned long long)fd | ((fi->flags & O_ACCMODE) != O_RDONLY ? WRITTEN : 0);
    return 0;
}
static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int fd = openat(backing, rel(path), fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = (unsigned long long)fd | WRITTEN;
    return 0;
}
static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    ssize_t n = pread((int)(fi->fh & ~WRITTEN), buf, size, off);
    return n < 0 ? -errno : (int)n;
}
static int fs_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    ssize_t n = pwrite((int)(fi->fh & ~WRITTEN), buf, size, off);
    return n < 0 ? -errno : (int)n;
}
static int fs_statfs(const char* path, struct statvfs* st) {
    (void)path;
    return fstatvfs(backing, st) ? -errno : 0;
}
/* The closing process waits for the flush of each close (the release that
 * follows the last one is not waited for): the scanner's look goes here. */
static int fs_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    if (fi->fh & WRITTEN) {
        struct timespec pause = {closeDelayUs / 1000000, (closeDelayUs % 1000000) * 1000};
        nanosleep(&pause, NULL);
    }
    return 0;
}
static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)(fi->fh & ~WRITTEN));
    return 0;
}
static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    int fd = (int)(fi->fh & ~WRITTEN);
    return (datasync ? fdatasync(fd) : fsync(fd)) ? -errno : 0;
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->nullpath_ok = 0;
    return NULL;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .access = fs_access,
    .readlink = fs_readlink,
    .readdir = fs_readdir,
    .mkdir = fs_mkdir,
    .symlink = fs_symlink,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .rename = fs_rename,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .utimens = fs_utimens,
    .open = fs_open,
    .create = fs_create,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
};

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fprintf(stderr, "usage: slow_close_fs BACKING_DIR MOUNTPOINT [fuse options]\n");
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    const char* delay = getenv("ZR_SLOW_CLOSE_US");
    if (delay) closeDelayUs = strtol(delay, NULL, 10);
    umask(0);
    /* fuse_main gets the mount point and the options, not the backing folder. */
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &operations, NULL);
}
