/*
 * An LD_PRELOAD library that makes file-system calls fail or slow down, for
 * tests that drive kestrovane-cli from outside (the crash test).
 *
 * Configured by the environment variable KV_FAULT, rules separated by ';':
 *
 *     CALL:PATHPART:ACTION[:COUNT[:SKIP]]
 *
 * CALL      open read write close fsync fdatasync syncfs copy_file_range
 *           rename unlink mkdir, plus copy_file_range_in / copy_file_range_out,
 *           which match only the source or only the target of the copy.
 *           open covers open, open64, openat, openat64, creat, creat64;
 *           read covers pread and the source of sendfile; write covers
 *           pwrite and the target of sendfile; rename covers renameat
 *           and renameat2; unlink covers unlinkat and rmdir; mkdir covers
 *           mkdirat.
 * PATHPART  a substring of the path, made absolute (a relative path is taken
 *           from the working folder or the folder descriptor of the *at
 *           call); empty matches every path. For calls on a file descriptor
 *           it is the path the descriptor was opened with, or, for one not
 *           opened through this library, what /proc/self/fd/N links to.
 *           rename and copy_file_range match when either side matches.
 * ACTION    an errno name (EIO, ENOSPC, EACCES, EROFS, EXDEV, ...) the call
 *           fails with without being made, or delayN: sleep N microseconds,
 *           then make the real call. A failed close still closes the
 *           descriptor, as close(2) does on Linux. For open only, recreate:
 *           an open with O_CREAT | O_TRUNC removes the file first, so that it
 *           is made anew rather than truncated. fusefat (FAT32 in user space) breaks
 *           on truncating a file of more than one cluster: the next write
 *           fails with EPERM, and the one after that hangs the mount.
 * COUNT     how many matching calls the rule acts on (default: all).
 * SKIP      how many matching calls pass untouched before it acts.
 *
 * KV_FAULT_LOG=1 writes one line to stderr for every call a rule acts on.
 *
 * Example: KV_FAULT='write:/dst/:delay2000;fsync:big0.bin:EIO:1'
 *
 * Rules are parsed once, before main (or at the first intercepted call);
 * the counters are atomics, and the calls on descriptors allocate nothing.
 * Under AddressSanitizer the runtime wants to come first in the library
 * list: run with ASAN_OPTIONS=verify_asan_link_order=0.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum call {
    C_OPEN,
    C_READ,
    C_WRITE,
    C_CLOSE,
    C_FSYNC,
    C_FDATASYNC,
    C_CFR,
    C_CFR_IN,
    C_CFR_OUT,
    C_RENAME,
    C_UNLINK,
    C_MKDIR,
    C_SYNCFS,
    C_COUNT
};

static const char* const call_names[C_COUNT] = {"open",
                                                "read",
                                                "write",
                                                "close",
                                                "fsync",
                                                "fdatasync",
                                                "copy_file_range",
                                                "copy_file_range_in",
                                                "copy_file_range_out",
                                                "rename",
                                                "unlink",
                                                "mkdir",
                                                "syncfs"};

static const struct {
    const char* name;
    int value;
} errno_names[] = {{"EIO", EIO},
                   {"ENOSPC", ENOSPC},
                   {"EACCES", EACCES},
                   {"EROFS", EROFS},
                   {"EXDEV", EXDEV},
                   {"EPERM", EPERM},
                   {"ENOENT", ENOENT},
                   {"EEXIST", EEXIST},
                   {"EINTR", EINTR},
                   {"EAGAIN", EAGAIN},
                   {"EBADF", EBADF},
                   {"ENOMEM", ENOMEM},
                   {"EFBIG", EFBIG},
                   {"EDQUOT", EDQUOT},
                   {"ENAMETOOLONG", ENAMETOOLONG},
                   {"EMFILE", EMFILE},
                   {"ENFILE", ENFILE},
                   {"ENOTDIR", ENOTDIR},
                   {"EISDIR", EISDIR},
                   {"EINVAL", EINVAL},
                   {"ENOTEMPTY", ENOTEMPTY},
                   {"EBUSY", EBUSY},
                   {"ENOSYS", ENOSYS},
                   {"EOPNOTSUPP", EOPNOTSUPP},
                   {"ETXTBSY", ETXTBSY},
                   {"ELOOP", ELOOP},
                   {"ESTALE", ESTALE},
                   {"ETIMEDOUT", ETIMEDOUT}};

#define MAX_RULES 32
#define MAX_PART 256

struct rule {
    enum call call;
    char part[MAX_PART];
    int error;    /* errno to fail with, 0 for a delay */
    int recreate; /* open: remove the file before an O_TRUNC open */
    long delay_us;
    long count; /* -1: unlimited */
    long skip;
    atomic_long matched;
};

static struct rule rules[MAX_RULES];
static int rule_count;
static unsigned call_mask; /* bit per call with at least one rule */
static int log_actions;
static atomic_int state; /* 0 not parsed, 1 parsing, 2 ready */

/* Paths of the descriptors opened through this library, by number. Only
 * descriptors below MAX_TRACKED are kept; the others fall back to
 * /proc/self/fd. An empty entry means "not known". */
#define MAX_TRACKED 1024
static char fd_paths[MAX_TRACKED][PATH_MAX];

static void say(const char* a, const char* b, const char* c) {
    char line[PATH_MAX + 512];
    int n = snprintf(line, sizeof line, "kv_fault: %s%s%s\n", a, b, c);
    if (n > 0)
        syscall(SYS_write, 2, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
}

static int parse_errno(const char* s) {
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (strcmp(errno_names[i].name, s) == 0) return errno_names[i].value;
    return 0;
}

static int parse_number(const char* s, long* out) {
    char* end;
    if (*s == '\0') return 0;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (*end != '\0' || v < 0 || errno) return 0;
    *out = v;
    return 1;
}

/* Splits one rule in place at ':' and stores it; complains about a bad one. */
static void parse_rule(char* text) {
    char* fields[5] = {0};
    int n = 0;
    for (char* p = text; n < 5;) {
        fields[n++] = p;
        char* colon = strchr(p, ':');
        if (!colon) break;
        *colon = '\0';
        p = colon + 1;
    }
    if (n < 3) {
        say("ignored a rule without CALL:PATHPART:ACTION: ", fields[0], "");
        return;
    }
    if (rule_count == MAX_RULES) {
        say("too many rules, ignored: ", fields[0], "");
        return;
    }
    struct rule* r = &rules[rule_count];
    int call = -1;
    for (int i = 0; i < C_COUNT; ++i)
        if (strcmp(call_names[i], fields[0]) == 0) call = i;
    if (call < 0) {
        say("unknown call, rule ignored: ", fields[0], "");
        return;
    }
    if (strlen(fields[1]) >= MAX_PART) {
        say("path part too long, rule ignored: ", fields[1], "");
        return;
    }
    r->call = (enum call)call;
    strcpy(r->part, fields[1]);
    r->count = -1;
    if (strcmp(fields[2], "recreate") == 0 && call == C_OPEN) {
        r->recreate = 1;
    } else if (strncmp(fields[2], "delay", 5) == 0) {
        if (!parse_number(fields[2] + 5, &r->delay_us)) {
            say("bad delay, rule ignored: ", fields[2], "");
            return;
        }
    } else if ((r->error = parse_errno(fields[2])) == 0) {
        say("unknown action, rule ignored: ", fields[2], "");
        return;
    }
    if (n > 3 && !parse_number(fields[3], &r->count)) {
        say("bad COUNT, rule ignored: ", fields[3], "");
        return;
    }
    if (n > 4 && !parse_number(fields[4], &r->skip)) {
        say("bad SKIP, rule ignored: ", fields[4], "");
        return;
    }
    atomic_init(&r->matched, 0);
    ++rule_count;
    call_mask |= 1u << call;
}

static void parse_rules(void) {
    int saved = errno;
    int expected = 0;
    if (!atomic_compare_exchange_strong(&state, &expected, 1)) {
        /* Another thread parses: wait for it (parsing takes microseconds). */
        while (atomic_load(&state) != 2) {
        }
        return;
    }
    const char* env = getenv("KV_FAULT");
    const char* log = getenv("KV_FAULT_LOG");
    log_actions = log && *log && strcmp(log, "0") != 0;
    if (env && *env) {
        static char copy[8192];
        if (strlen(env) >= sizeof copy) {
            say("KV_FAULT too long, ignored", "", "");
        } else {
            strcpy(copy, env);
            char* save = NULL;
            for (char* r = strtok_r(copy, ";", &save); r; r = strtok_r(NULL, ";", &save))
                parse_rule(r);
        }
    }
    atomic_store(&state, 2);
    errno = saved;
}

__attribute__((constructor)) static void init(void) {
    parse_rules();
}

static inline int wanted(enum call c) {
    if (atomic_load_explicit(&state, memory_order_acquire) != 2) parse_rules();
    unsigned mask = 1u << c;
    if (c == C_CFR) mask |= (1u << C_CFR_IN) | (1u << C_CFR_OUT);
    return (call_mask & mask) != 0;
}

/* The path of fd into buf (empty when unknown). */
static const char* fd_path(int fd, char* buf) {
    if (fd >= 0 && fd < MAX_TRACKED && fd_paths[fd][0]) return fd_paths[fd];
    char link[64];
    int saved = errno;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, PATH_MAX - 1);
    buf[n > 0 ? n : 0] = '\0';
    errno = saved;
    return buf;
}

/* The absolute form of (dirfd, name) into buf, as far as it can be known. */
static const char* at_path(int dirfd, const char* name, char* buf) {
    if (!name) return "";
    if (name[0] == '/') return name;
    char dir[PATH_MAX];
    const char* d = dirfd == AT_FDCWD ? getcwd(dir, sizeof dir) : fd_path(dirfd, dir);
    if (!d) return name;
    size_t dn = strlen(d), nn = strlen(name);
    if (dn + 1 + nn >= PATH_MAX) return name; /* too long to say: the name alone */
    memcpy(buf, d, dn);
    buf[dn] = '/';
    memcpy(buf + dn + 1, name, nn + 1);
    return buf;
}

static void remember(int fd, const char* path) {
    if (fd < 0 || fd >= MAX_TRACKED) return;
    size_t n = strlen(path);
    if (n >= PATH_MAX) {
        fd_paths[fd][0] = '\0';
        return;
    }
    memcpy(fd_paths[fd], path, n + 1);
}

static void forget(int fd) {
    if (fd >= 0 && fd < MAX_TRACKED) fd_paths[fd][0] = '\0';
}

static int (*real_unlink)(const char*);

/* The rule acting on this call, if any; sleeps for a delay rule and then
 * goes on looking, so that a delay and a failure can be combined. Returns
 * the errno to fail with, 0 to make the real call. open_flags is the flags
 * of an open, -1 for the other calls. */
static int act_open(enum call c, const char* path, const char* path2, int open_flags) {
    for (int i = 0; i < rule_count; ++i) {
        struct rule* r = &rules[i];
        if (r->call != c) continue;
        if (r->recreate &&
            !(open_flags >= 0 && (open_flags & (O_CREAT | O_TRUNC)) == (O_CREAT | O_TRUNC)))
            continue;
        if (!(strstr(path ? path : "", r->part) || (path2 && strstr(path2, r->part)))) continue;
        long n = atomic_fetch_add(&r->matched, 1);
        if (n < r->skip || (r->count >= 0 && n >= r->skip + r->count)) continue;
        if (log_actions)
            say(call_names[r->call],
                r->error      ? " fails: "
                : r->recreate ? " recreates: "
                              : " delayed: ",
                path ? path : "");
        if (r->error) return r->error;
        if (r->recreate) {
            if (!real_unlink) real_unlink = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
            int saved = errno;
            if (real_unlink && path) real_unlink(path);
            errno = saved;
            continue;
        }
        struct timespec t = {r->delay_us / 1000000, (r->delay_us % 1000000) * 1000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    return 0;
}

static int act(enum call c, const char* path, const char* path2) {
    return act_open(c, path, path2, -1);
}

static int act_fd(enum call c, int fd) {
    char buf[PATH_MAX];
    return act(c, fd_path(fd, buf), NULL);
}

/* The next definition of a function, looked up once. */
#define REAL(ret, name, ...)                                   \
    static ret (*real_fn)(__VA_ARGS__);                        \
    if (!real_fn) {                                            \
        real_fn = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name); \
        if (!real_fn) {                                        \
            errno = ENOSYS;                                    \
            return (ret)-1;                                    \
        }                                                      \
    }

#define FAIL_WITH(e) \
    do {             \
        errno = (e); \
        return -1;   \
    } while (0)

static int needs_mode(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

/* ---- open ---- */

static int open_common(int (*real)(const char*, int, ...), const char* path, int flags,
                       mode_t mode) {
    char abs[PATH_MAX];
    const char* full = rule_count ? at_path(AT_FDCWD, path, abs) : path;
    if (wanted(C_OPEN)) {
        int e = act_open(C_OPEN, full, NULL, flags);
        if (e) FAIL_WITH(e);
    }
    int fd = real(path, flags, mode);
    if (fd >= 0 && rule_count) remember(fd, full);
    return fd;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    REAL(int, "open", const char*, int, ...);
    return open_common(real_fn, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    REAL(int, "open64", const char*, int, ...);
    return open_common(real_fn, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
    return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

static int openat_common(int (*real)(int, const char*, int, ...), int dirfd, const char* name,
                         int flags, mode_t mode) {
    char abs[PATH_MAX];
    const char* path = rule_count ? at_path(dirfd, name, abs) : name;
    if (wanted(C_OPEN)) {
        int e = act_open(C_OPEN, path, NULL, flags);
        if (e) FAIL_WITH(e);
    }
    int fd = real(dirfd, name, flags, mode);
    if (fd >= 0 && rule_count) remember(fd, path);
    return fd;
}

int openat(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    REAL(int, "openat", int, const char*, int, ...);
    return openat_common(real_fn, dirfd, name, flags, mode);
}

int openat64(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    REAL(int, "openat64", int, const char*, int, ...);
    return openat_common(real_fn, dirfd, name, flags, mode);
}

/* The checked variants that _FORTIFY_SOURCE builds call instead. */
int __open_2(const char* path, int flags) {
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}
int __openat_2(int dirfd, const char* name, int flags) {
    return openat(dirfd, name, flags);
}
int __openat64_2(int dirfd, const char* name, int flags) {
    return openat64(dirfd, name, flags);
}

/* ---- calls on descriptors ---- */

ssize_t read(int fd, void* buf, size_t n) {
    REAL(ssize_t, "read", int, void*, size_t);
    if (wanted(C_READ)) {
        int e = act_fd(C_READ, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd, buf, n);
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
    (void)buflen;
    return read(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t off) {
    REAL(ssize_t, "pread", int, void*, size_t, off_t);
    if (wanted(C_READ)) {
        int e = act_fd(C_READ, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd, buf, n, off);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
    return pread(fd, buf, n, off);
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(ssize_t, "write", int, const void*, size_t);
    if (wanted(C_WRITE)) {
        int e = act_fd(C_WRITE, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(ssize_t, "pwrite", int, const void*, size_t, off_t);
    if (wanted(C_WRITE)) {
        int e = act_fd(C_WRITE, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    return pwrite(fd, buf, n, off);
}

int close(int fd) {
    REAL(int, "close", int);
    int e = wanted(C_CLOSE) ? act_fd(C_CLOSE, fd) : 0;
    forget(fd);
    int r = real_fn(fd);
    if (e) FAIL_WITH(e);
    return r;
}

int fsync(int fd) {
    REAL(int, "fsync", int);
    if (wanted(C_FSYNC)) {
        int e = act_fd(C_FSYNC, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd);
}

/* The flush of the whole file system of fd; PATHPART matches fd's path. */
int syncfs(int fd) {
    REAL(int, "syncfs", int);
    if (wanted(C_SYNCFS)) {
        int e = act_fd(C_SYNCFS, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd);
}

int fdatasync(int fd) {
    REAL(int, "fdatasync", int);
    if (wanted(C_FDATASYNC)) {
        int e = act_fd(C_FDATASYNC, fd);
        if (e) FAIL_WITH(e);
    }
    return real_fn(fd);
}

ssize_t copy_file_range(int in, off_t* in_off, int out, off_t* out_off, size_t n, unsigned flags) {
    REAL(ssize_t, "copy_file_range", int, off_t*, int, off_t*, size_t, unsigned);
    if (wanted(C_CFR)) {
        char a[PATH_MAX], b[PATH_MAX];
        const char* src = fd_path(in, a);
        const char* dst = fd_path(out, b);
        int e = act(C_CFR, src, dst);
        if (!e) e = act(C_CFR_IN, src, NULL);
        if (!e) e = act(C_CFR_OUT, dst, NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(in, in_off, out, out_off, n, flags);
}

/* The kernel's copy between file systems: a read of its source and a write
 * of its target. */
ssize_t sendfile(int out, int in, off_t* offset, size_t n) {
    REAL(ssize_t, "sendfile", int, int, off_t*, size_t);
    if (wanted(C_READ)) {
        int e = act_fd(C_READ, in);
        if (e) FAIL_WITH(e);
    }
    if (wanted(C_WRITE)) {
        int e = act_fd(C_WRITE, out);
        if (e) FAIL_WITH(e);
    }
    return real_fn(out, in, offset, n);
}

ssize_t sendfile64(int out, int in, off_t* offset, size_t n) {
    return sendfile(out, in, offset, n);
}

/* ---- calls on paths ---- */

int rename(const char* from, const char* to) {
    REAL(int, "rename", const char*, const char*);
    if (wanted(C_RENAME)) {
        char a[PATH_MAX], b[PATH_MAX];
        int e = act(C_RENAME, at_path(AT_FDCWD, from, a), at_path(AT_FDCWD, to, b));
        if (e) FAIL_WITH(e);
    }
    return real_fn(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    REAL(int, "renameat", int, const char*, int, const char*);
    if (wanted(C_RENAME)) {
        char a[PATH_MAX], b[PATH_MAX];
        int e = act(C_RENAME, at_path(fromfd, from, a), at_path(tofd, to, b));
        if (e) FAIL_WITH(e);
    }
    return real_fn(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    REAL(int, "renameat2", int, const char*, int, const char*, unsigned);
    if (wanted(C_RENAME)) {
        char a[PATH_MAX], b[PATH_MAX];
        int e = act(C_RENAME, at_path(fromfd, from, a), at_path(tofd, to, b));
        if (e) FAIL_WITH(e);
    }
    return real_fn(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
    REAL(int, "unlink", const char*);
    if (wanted(C_UNLINK)) {
        char a[PATH_MAX];
        int e = act(C_UNLINK, at_path(AT_FDCWD, path, a), NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(path);
}

int unlinkat(int dirfd, const char* name, int flags) {
    REAL(int, "unlinkat", int, const char*, int);
    if (wanted(C_UNLINK)) {
        char a[PATH_MAX];
        int e = act(C_UNLINK, at_path(dirfd, name, a), NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(dirfd, name, flags);
}

int rmdir(const char* path) {
    REAL(int, "rmdir", const char*);
    if (wanted(C_UNLINK)) {
        char a[PATH_MAX];
        int e = act(C_UNLINK, at_path(AT_FDCWD, path, a), NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(path);
}

int mkdir(const char* path, mode_t mode) {
    REAL(int, "mkdir", const char*, mode_t);
    if (wanted(C_MKDIR)) {
        char a[PATH_MAX];
        int e = act(C_MKDIR, at_path(AT_FDCWD, path, a), NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(int, "mkdirat", int, const char*, mode_t);
    if (wanted(C_MKDIR)) {
        char a[PATH_MAX];
        int e = act(C_MKDIR, at_path(dirfd, path, a), NULL);
        if (e) FAIL_WITH(e);
    }
    return real_fn(dirfd, path, mode);
}
