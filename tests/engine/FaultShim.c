/* Preloaded into the fault runner: makes rename, fsync (or fdatasync) or close fail for files
   whose path contains the text in TARVOX_FAIL_RENAME, TARVOX_FAIL_FSYNC or TARVOX_FAIL_CLOSE;
   with TARVOX_FAIL_FSYNC_CALL=N only the Nth sync of such a file fails. With
   TARVOX_REFUSE_TMPFILE set it refuses unnamed files as a file system without them does, and
   with TARVOX_REFUSE_THREADS every new thread, as a system at its limit of processes does; with
   TARVOX_SLOW_RENAME_MS=N each rename waits N ms first, as on a slow disk. A rename of a file
   whose data no sync has reached is named on stderr. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A substring test, so a folder path in the variable covers the entries under it. An unset or
   empty variable matches nothing; without that check strstr would find the empty pattern in every
   path. */
static int pathMatches (const char* path, const char* variable)
{
    const char* pattern = getenv (variable);
    return pattern != NULL && *pattern != '\0' && path != NULL && strstr (path, pattern) != NULL;
}

/* The path comes from the descriptor's link under /proc, so a file opened without a name still
   matches by the folder it was opened in. A link that cannot be read counts as no match. */
static int fdMatches (int fd, const char* variable)
{
    char link[64], path[4096];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink (link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    /* readlink adds no terminator, which is why it was offered one byte less than the buffer
       holds. */
    path[n] = '\0';
    return pathMatches (path, variable);
}

/* The files whose data a sync has reached, by inode. */
static pthread_mutex_t syncedLock = PTHREAD_MUTEX_INITIALIZER;
/* Inodes identify the files because a scratch file can be synced under one name, or none, and
   renamed later. */
static ino_t synced[4096];
static int numSynced;

/* Called after a real sync has returned 0, so an injected failure leaves no entry. Once the table
   is full, further inodes are not recorded. */
static void noteSynced (int fd)
{
    struct stat status;
    if (fstat (fd, &status) != 0)
        return;
    const ino_t inode = status.st_ino;
    pthread_mutex_lock (&syncedLock);
    if (numSynced < (int) (sizeof synced / sizeof synced[0]))
        synced[numSynced++] = inode;
    pthread_mutex_unlock (&syncedLock);
}

static int wasSynced (const char* path)
{
    struct stat status;
    if (stat (path, &status) != 0)
        return 1; /* nothing there to replace the target with */
    const ino_t inode = status.st_ino;
    pthread_mutex_lock (&syncedLock);
    int found = 0;
    for (int i = 0; i < numSynced && ! found; ++i)
        found = synced[i] == inode;
    pthread_mutex_unlock (&syncedLock);
    return found;
}

/* The counter is shared by fsync and fdatasync and moves for matching files when a call number is
   given: with TARVOX_FAIL_FSYNC_CALL=2, three matching syncs count 1, 2, 3 and the second fails.
   The atomic step gives concurrent syncs a number each. */
static int syncFails (int fd)
{
    static int matchingSyncs;
    if (! fdMatches (fd, "TARVOX_FAIL_FSYNC"))
        return 0;
    const char* only = getenv ("TARVOX_FAIL_FSYNC_CALL");
    if (only == NULL || *only == '\0')
        return 1;
    return __atomic_add_fetch (&matchingSyncs, 1, __ATOMIC_SEQ_CST) == atoi (only);
}

int rename (const char* from, const char* to)
{
    static int (*next) (const char*, const char*);
    if (next == NULL)
        next = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "rename");
    if (! wasSynced (from))
        fprintf (stderr, "renamed before its data was synced: %s\n", to);
    if (pathMatches (to, "TARVOX_FAIL_RENAME"))
    {
        errno = EIO;
        return -1;
    }
    const char* slow = getenv ("TARVOX_SLOW_RENAME_MS");
    if (slow != NULL && *slow != '\0')
        usleep ((useconds_t) atoi (slow) * 1000u);
    return next (from, to);
}

#define FAILING_SYNC(name)                                   \
    int name (int fd)                                        \
    {                                                        \
        static int (*next) (int);                            \
        if (next == NULL)                                    \
            next = (int (*) (int)) dlsym (RTLD_NEXT, #name); \
        if (syncFails (fd))                                  \
        {                                                    \
            errno = EIO;                                     \
            return -1;                                       \
        }                                                    \
        const int result = next (fd);                        \
        if (result == 0)                                     \
            noteSynced (fd);                                 \
        return result;                                       \
    }

FAILING_SYNC (fsync)
FAILING_SYNC (fdatasync)

int close (int fd)
{
    static int (*next) (int);
    if (next == NULL)
        next = (int (*) (int)) dlsym (RTLD_NEXT, "close");
    /* Asked before the real close, since the descriptor's link under /proc is gone afterwards. */
    const int fail = fdMatches (fd, "TARVOX_FAIL_CLOSE");
    const int result = next (fd); /* the descriptor is gone either way, as after a real failure */
    if (fail)
    {
        errno = EIO;
        return -1;
    }
    return result;
}

/* O_TMPFILE is made of several bits, O_DIRECTORY among them, so the whole mask is compared;
   testing for any one bit would refuse plain folder opens too. */
static int refusesUnnamed (int flags)
{
    const char* refuse = getenv ("TARVOX_REFUSE_TMPFILE");
    return refuse != NULL && *refuse != '\0' && (flags & O_TMPFILE) == O_TMPFILE;
}

/* Callers pass a mode with these flags alone, and reading an argument that was not passed is
   undefined, so other opens get 0. */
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

/* Both names are covered because a build with 64-bit file offsets may call open64 where its source
   says open. */
REFUSING_OPEN (open)
REFUSING_OPEN (open64)

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    static int (*next) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    const char* refuse = getenv ("TARVOX_REFUSE_THREADS");
    if (refuse != NULL && *refuse != '\0')
        return EAGAIN;
    if (next == NULL)
        next = (int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*)) dlsym (RTLD_NEXT, "pthread_create");
    return next (thread, attributes, start, argument);
}
