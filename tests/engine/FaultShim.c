/* Preloaded into the fault runner: makes rename, fsync or close fail for files whose path
   contains the text in TARVOX_FAIL_RENAME, TARVOX_FAIL_FSYNC or TARVOX_FAIL_CLOSE, and with
   TARVOX_REFUSE_TMPFILE set refuses unnamed files as a file system without them does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int pathMatches (const char* path, const char* variable)
{
    const char* pattern = getenv (variable);
    return pattern != NULL && *pattern != '\0' && path != NULL && strstr (path, pattern) != NULL;
}

static int fdMatches (int fd, const char* variable)
{
    char link[64], path[4096];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink (link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return pathMatches (path, variable);
}

int rename (const char* from, const char* to)
{
    static int (*next) (const char*, const char*);
    if (next == NULL)
        next = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "rename");
    if (pathMatches (to, "TARVOX_FAIL_RENAME"))
    {
        errno = EIO;
        return -1;
    }
    return next (from, to);
}

int fsync (int fd)
{
    static int (*next) (int);
    if (next == NULL)
        next = (int (*) (int)) dlsym (RTLD_NEXT, "fsync");
    if (fdMatches (fd, "TARVOX_FAIL_FSYNC"))
    {
        errno = EIO;
        return -1;
    }
    return next (fd);
}

int close (int fd)
{
    static int (*next) (int);
    if (next == NULL)
        next = (int (*) (int)) dlsym (RTLD_NEXT, "close");
    const int fail = fdMatches (fd, "TARVOX_FAIL_CLOSE");
    const int result = next (fd); /* the descriptor is gone either way, as after a real failure */
    if (fail)
    {
        errno = EIO;
        return -1;
    }
    return result;
}

static int refusesUnnamed (int flags)
{
    const char* refuse = getenv ("TARVOX_REFUSE_TMPFILE");
    return refuse != NULL && *refuse != '\0' && (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t modeOf (int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg (arguments, int) : 0;
}

#define REFUSING_OPEN(name)                                                    \
    int name (const char* path, int flags, ...)                                \
    {                                                                          \
        static int (*next) (const char*, int, ...);                            \
        if (next == NULL)                                                      \
            next = (int (*) (const char*, int, ...)) dlsym (RTLD_NEXT, #name); \
        va_list arguments;                                                     \
        va_start (arguments, flags);                                           \
        const mode_t mode = modeOf (flags, arguments);                         \
        va_end (arguments);                                                    \
        if (refusesUnnamed (flags))                                            \
        {                                                                      \
            errno = EOPNOTSUPP;                                                \
            return -1;                                                         \
        }                                                                      \
        return next (path, flags, mode);                                       \
    }

REFUSING_OPEN (open)
REFUSING_OPEN (open64)
