/* A host program of the client library, built in 64 and in 32 bits: loads
 * the library given as first argument with dlopen, runs each further
 * argument as one call ("zvSetXTraSens 0 16", words split at spaces) and
 * prints one line per call: the name, the status and the outputs. "sizes"
 * prints the record sizes of the C header. A single further argument "-"
 * reads the calls from standard input, one a line.
 *
 * Callbacks: "zvTransferCallbackFunction DEV [MS]" hands over a function that
 * records each call (and sleeps MS in the first call of all, whichever
 * hand-over gave MS; MS -1: the first call waits until "openGate", 60 s at
 * most); "callbacks" prints
 * the calls so far, how many repeated an earlier time stamp, and the last x;
 * "waitCallbacks N" waits (10 s at most) until N calls came; "waitLastX X"
 * until the last call's x is X (the callback may skip to the newest sample,
 * so this is how the end of a stream is awaited). "threads"
 * prints the process's thread count; "markThreads" prints it and keeps it;
 * "threadsBackToMark MS" waits (MS at most) until the count is back at the
 * kept one and prints it; "unload" unloads the library and prints the count
 * after it; "keepLoaded" leaves it loaded at the end.
 * "sleep MS" pauses.
 *
 * "callInCallback NAME [N]" makes the first (or the Nth) callback call the
 * library itself (zvConnect2 as "probe", zvDisconnect or zvGetDevNum) or
 * unload it ("dlclose"; no later call may then use the library); "callbackCall"
 * waits (10 s at most) for that call and prints its status (-100: it has
 * not returned).
 *
 * "callInCallback pthreadExit" ends the callback's thread with pthread_exit
 * (its status, 0, is recorded first); "callInCallback blockSignal" blocks
 * SIGUSR2 on the callback's thread. Each call records whether SIGUSR2 was
 * blocked as it began; "entryMask" prints that of the last call.
 * "threadStackKb KB" makes KB the stack size of the threads made from then on
 * without attributes of their own (the library's among them).
 *
 * "callInCallback forkDlclose" forks inside the callback; the child unloads
 * the library there and returns from the callback (its thread, the last one,
 * then ends the child); "forkDlcloseThread" likewise, but the child unloads
 * on a thread of its own while its callback returns. "callbackCall" then
 * prints the child's exit status (128 + the signal when one ended it).
 *
 * "refuseExec" makes this process refuse memory that becomes executable
 * (the kernel's memory-deny-write-execute, else a seccomp filter refusing
 * mprotect with PROT_EXEC and mappings both writable and executable) and
 * prints which ("mdwe", "seccomp", or "none" when neither could be set).
 * "refuseMoves" adds a seccomp filter that refuses mremap (as a strict
 * service's filter may) and prints 1 (0 when it could not be set).
 * "execAnonKb" prints the kilobytes of anonymous executable mappings;
 * "libMappings" the number of mappings of the library's file.
 * "cycles N" runs N times: load the library, connect, hand over a callback
 * whose first call unloads the library, wait for that and for the threads
 * to be back at the mark; prints the cycles that went so, "execAnonKb"
 * after the first and after the last, and the resident kilobytes likewise.
 *
 * "keysLeft N" unloads the library, takes the thread-specific keys until the
 * system has only N left, and loads the library again (as a host that has
 * used that many keys before loading it); prints the keys taken (-1 when the
 * library did not load again).
 *
 * "fork CALL;CALL..." forks: the child runs the calls (their lines as usual)
 * and ends with _exit(0); the parent waits for it and prints "fork" and the
 * child's exit status.
 *
 * "callbackXs" prints the x values of the calls in order; "threadStates
 * NAME N MS" looks N times, MS milliseconds apart, at the state of the
 * process's thread named NAME and prints how many of the looks found it
 * running or waiting for a processor, how many found it at all, and N;
 * "settleThreads NAME,NAME... N" waits (20 s at most) until N looks in a
 * row, 10 ms apart, found none of the threads of those names running or
 * waiting for a processor, and prints 1 (0 when they never settled); "openNull" opens /dev/null as a host's
 * file and prints its descriptor; "isOpen FD" whether FD is still open;
 * "sockets" the number of the process's open sockets.
 *
 * "background CALL..." runs one call on a thread of its own and returns at
 * once; the call prints its line when it ends. "joinBackground" waits for
 * that thread.
 *
 * Whole records: "zvGetDevParsBytes DEV OUT" and "zvSetDevParsBytes DEV OUT
 * IN" run the call with the record read from the file IN (set) and write the
 * record after the call to OUT; "zvGetFgApplBytes OUT" writes both texts'
 * arrays. */
#define _GNU_SOURCE /* pthread_setattr_default_np */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <limits.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zv_api.h"

static void *gLib;
static const char *gLibPath;
static int gIsKeptLoaded;

/* What the callback saw. */
static pthread_mutex_t gCbMutex = PTHREAD_MUTEX_INITIALIZER;
static int gMarkedThreads;
static int gCbCount;
static int gCbRepeats;
static int gCbFirstSleepMs;
/* The first call's gate (a first sleep of -1), opened by "openGate". */
static pthread_cond_t gCbGateCond = PTHREAD_COND_INITIALIZER;
static int gCbGateOpen;
static int gCbLastX;
static int32_t gCbLastSec = -1, gCbLastUsec = -1;
/* The x values of the first calls, in order. */
#define CB_X_MAX 512
static int gCbXs[CB_X_MAX];
/* Whether SIGUSR2 was blocked as the last call began. */
static int gCbEntryBlocked = -1;
/* The library call the first callback makes, and its status. */
static char gCbCallName[32];
static int gCbCallAt = 1;
static int gCbCallRc = -100;

/* The child of "forkDlcloseThread": unloads on a thread of its own. */
static void *unloadInChild(void *lib) {
    if (dlclose(lib) != 0)
        _exit(10);
    return NULL;
}

/* The end of a child forked inside the callback: its last thread's exit(0).
 * The exit handlers are skipped, the leak check of a sanitizer build among
 * them: what the parent's other threads held only on their stacks at the fork
 * (a log line being made, a reply being read) is reachable from nowhere in the
 * child, where those threads do not exist, so that check would report it (it
 * says itself "Running thread N was not suspended. False leaks are
 * possible."). The parent keeps its own check. */
static void endForkedChild(void) {
    _exit(0);
}

/* Forks inside the callback; the child unloads the library (on this thread
 * or another) and returns from the callback, and ends when its last thread
 * does. The parent returns the child's exit status. */
static int forkInCallback(int isOnOtherThread) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        atexit(endForkedChild);
        void *lib = gLib;
        gLib = NULL;
        if (isOnOtherThread) {
            pthread_t t;
            if (pthread_create(&t, NULL, unloadInChild, lib) != 0)
                _exit(11);
        } else if (dlclose(lib) != 0) {
            _exit(10);
        }
        return -102;
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static void callFromCallback(void) {
    int rc = -101;
    void *f = strcmp(gCbCallName, "dlclose") == 0 ? NULL : dlsym(gLib, gCbCallName);
    if (strcmp(gCbCallName, "dlclose") == 0) {
        void *lib = gLib;
        gLib = NULL;
        rc = dlclose(lib);
    } else if (strcmp(gCbCallName, "forkDlclose") == 0 ||
               strcmp(gCbCallName, "forkDlcloseThread") == 0) {
        rc = forkInCallback(strcmp(gCbCallName, "forkDlcloseThread") == 0);
        if (rc == -102)
            return; /* the child: nothing of the parent's record is touched */
    } else if (strcmp(gCbCallName, "pthreadExit") == 0) {
        pthread_mutex_lock(&gCbMutex);
        gCbCallRc = 0;
        pthread_mutex_unlock(&gCbMutex);
        pthread_exit(NULL);
    } else if (strcmp(gCbCallName, "blockSignal") == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR2);
        rc = pthread_sigmask(SIG_BLOCK, &set, NULL);
    } else if (f != NULL && strcmp(gCbCallName, "zvConnect2") == 0) {
        rc = ((int (*)(bool, const char *))f)(false, "probe");
    } else if (f != NULL && strcmp(gCbCallName, "zvDisconnect") == 0) {
        rc = ((int (*)(void))f)();
    } else if (f != NULL && strcmp(gCbCallName, "zvGetDevNum") == 0) {
        int a = 0, b = 0, d = 0;
        rc = ((int (*)(int *, int *, int *))f)(&a, &b, &d);
    }
    pthread_mutex_lock(&gCbMutex);
    gCbCallRc = rc;
    pthread_mutex_unlock(&gCbMutex);
}

static int onSample(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                    int32_t traLmh, int32_t rotLmh, int32_t event, int32_t tvSec, int32_t tvUsec) {
    (void)y, (void)z, (void)a, (void)b, (void)c, (void)traLmh, (void)rotLmh, (void)event;
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, NULL, &mask);
    pthread_mutex_lock(&gCbMutex);
    gCbEntryBlocked = sigismember(&mask, SIGUSR2);
    int sleepMs = gCbCount == 0 ? gCbFirstSleepMs : 0;
    int isCalling = gCbCount + 1 == gCbCallAt && gCbCallName[0] != '\0';
    if (tvSec < gCbLastSec || (tvSec == gCbLastSec && tvUsec <= gCbLastUsec))
        ++gCbRepeats;
    gCbLastSec = tvSec;
    gCbLastUsec = tvUsec;
    gCbLastX = x;
    if (gCbCount < CB_X_MAX)
        gCbXs[gCbCount] = x;
    ++gCbCount;
    if (sleepMs < 0) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 60;
        while (!gCbGateOpen && pthread_cond_timedwait(&gCbGateCond, &gCbMutex, &until) == 0) {
        }
    }
    pthread_mutex_unlock(&gCbMutex);
    if (sleepMs > 0)
        usleep((useconds_t)sleepMs * 1000u);
    if (isCalling)
        callFromCallback();
    return 0;
}

static int cbCount(void) {
    pthread_mutex_lock(&gCbMutex);
    int n = gCbCount;
    pthread_mutex_unlock(&gCbMutex);
    return n;
}

static int cbLastX(void) {
    pthread_mutex_lock(&gCbMutex);
    int x = gCbCount > 0 ? gCbLastX : -1;
    pthread_mutex_unlock(&gCbMutex);
    return x;
}

static int callbackCallRc(void) {
    pthread_mutex_lock(&gCbMutex);
    int rc = gCbCallRc;
    pthread_mutex_unlock(&gCbMutex);
    return rc;
}

static void sleepMs(int ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static void *doNothing(void *arg) {
    return arg;
}

static int socketCount(void) {
    DIR *d = opendir("/proc/self/fd");
    int n = 0;
    if (d == NULL)
        return -1;
    for (struct dirent *e; (e = readdir(d)) != NULL;) {
        if (e->d_name[0] == '.')
            continue;
        char path[300], link[300];
        snprintf(path, sizeof(path), "/proc/self/fd/%s", e->d_name);
        ssize_t len = readlink(path, link, sizeof(link) - 1);
        if (len > 0) {
            link[len] = '\0';
            if (strncmp(link, "socket:", 7) == 0)
                ++n;
        }
    }
    closedir(d);
    return n;
}

/* The fields of a thread's stat line after its name, in line; NULL when the
 * thread is gone. */
static const char *taskStatFields(const char *tid, char *line, size_t size) {
    char path[300];
    snprintf(path, sizeof(path), "/proc/self/task/%s/stat", tid);
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return NULL;
    size_t len = fread(line, 1, size - 1, f);
    fclose(f);
    line[len] = '\0';
    const char *p = strrchr(line, ')');
    return p != NULL ? p + 1 : NULL;
}

/* Whether the thread has begun to end (the kernel's PF_EXITING in the flags
 * field of its stat line). A joined thread has left its code, but the kernel
 * may list it a moment longer while it finishes; such a thread runs nothing
 * of the library's any more. */
static int isThreadEnding(const char *tid) {
    char line[512];
    const char *p = taskStatFields(tid, line, sizeof(line));
    if (p == NULL)
        return 1; /* gone while it was being read */
    unsigned long flags = 0;
    /* After the name: state ppid pgrp session tty_nr tpgid flags. */
    if (sscanf(p, " %*c %*d %*d %*d %*d %*d %lu", &flags) != 1)
        return 0;
    return (flags & 0x4UL) != 0;
}

/* Whether a thread named name is there (bit 1) and running or waiting for a
 * processor (bit 0). */
static int threadNamedState(const char *name) {
    DIR *d = opendir("/proc/self/task");
    int state = 0;
    for (struct dirent *e; d != NULL && state == 0 && (e = readdir(d)) != NULL;) {
        if (e->d_name[0] == '.')
            continue;
        char path[300];
        char comm[32] = "";
        snprintf(path, sizeof(path), "/proc/self/task/%s/comm", e->d_name);
        FILE *f = fopen(path, "r");
        if (f == NULL)
            continue;
        if (fgets(comm, sizeof(comm), f) != NULL)
            comm[strcspn(comm, "\n")] = '\0';
        fclose(f);
        char line[512];
        const char *p =
            strcmp(comm, name) == 0 ? taskStatFields(e->d_name, line, sizeof(line)) : NULL;
        char letter = '?';
        if (p != NULL && sscanf(p, " %c", &letter) == 1)
            state = 2 | (letter == 'R');
    }
    if (d != NULL)
        closedir(d);
    return state;
}

static int threadCount(void) {
    DIR *d = opendir("/proc/self/task");
    int n = 0;
    if (d == NULL)
        return -1;
    for (struct dirent *e; (e = readdir(d)) != NULL;)
        if (e->d_name[0] != '.' && !isThreadEnding(e->d_name))
            ++n;
    closedir(d);
    return n;
}

/* Whether mprotect may make a page executable now: 1 when it may. */
static int canGainExec(void) {
    long size = sysconf(_SC_PAGESIZE);
    void *p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return 0;
    int isAllowed = mprotect(p, (size_t)size, PROT_READ | PROT_EXEC) == 0;
    munmap(p, (size_t)size);
    return isAllowed;
}

/* What a service manager's "deny write+execute" sets: first the kernel's
 * own rule, else a seccomp filter. */
static const char *refuseExec(void) {
#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif
    if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) == 0 && !canGainExec())
        return "mdwe";
    const unsigned ARG2 = offsetof(struct seccomp_data, args[2]);
    struct sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pkey_mprotect, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 4, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* mprotect: PROT_EXEC refused */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG2),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 5, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* mmap: PROT_WRITE and PROT_EXEC together refused */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG2),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_WRITE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
    };
    struct sock_fprog prog = {(unsigned short)(sizeof(f) / sizeof(f[0])), f};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0L, 0L) == 0 && !canGainExec())
        return "seccomp";
    return "none";
}

/* See "refuseMoves". */
static int refuseMoves(void) {
    struct sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mremap, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {(unsigned short)(sizeof(f) / sizeof(f[0])), f};
    return prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0L, 0L) == 0;
}

/* Kilobytes of anonymous mappings that may execute. */
static long execAnonKb(void) {
    FILE *f = fopen("/proc/self/maps", "r");
    if (f == NULL)
        return -1;
    long kb = 0;
    char line[1024];
    while (fgets(line, sizeof(line), f) != NULL) {
        unsigned long lo = 0, hi = 0, inode = 1;
        char perms[8] = "";
        if (sscanf(line, "%lx-%lx %7s %*s %*s %lu", &lo, &hi, perms, &inode) == 4 &&
            perms[2] == 'x' && inode == 0)
            kb += (long)((hi - lo) / 1024);
    }
    fclose(f);
    return kb;
}

/* Mappings of the library's file (of the file at its path when it was
 * loaded). */
static int libMappings(void) {
    char lib[4096];
    if (realpath(gLibPath, lib) == NULL)
        return -1;
    FILE *f = fopen("/proc/self/maps", "r");
    if (f == NULL)
        return -1;
    int n = 0;
    char line[5000];
    while (fgets(line, sizeof(line), f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        const char *path = strchr(line, '/');
        if (path != NULL && strcmp(path, lib) == 0)
            ++n;
    }
    fclose(f);
    return n;
}

/* See "keysLeft". */
static int takeKeysBut(int left) {
    if (gLib != NULL)
        dlclose(gLib);
    static pthread_key_t keys[PTHREAD_KEYS_MAX];
    int taken = 0;
    while (taken < PTHREAD_KEYS_MAX && pthread_key_create(&keys[taken], NULL) == 0)
        ++taken;
    for (int i = 0; i < left && taken > 0; ++i)
        pthread_key_delete(keys[--taken]);
    gLib = dlopen(gLibPath, RTLD_NOW | RTLD_LOCAL);
    return gLib != NULL ? taken : -1;
}

/* Resident kilobytes of the process. */
static long rssKb(void) {
    FILE *f = fopen("/proc/self/statm", "r");
    long size = 0, resident = -1;
    if (f == NULL)
        return -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/* Whole records through files: 1 when all size bytes went. */
static int writeBytes(const char *path, const void *buf, size_t size) {
    FILE *f = fopen(path, "wb");
    if (f == NULL)
        return 0;
    size_t n = fwrite(buf, 1, size, f);
    return (fclose(f) == 0 && n == size) ? 1 : 0;
}

static int readBytes(const char *path, void *buf, size_t size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return 0;
    size_t n = fread(buf, 1, size, f);
    fclose(f);
    return n == size;
}

/* A text argument: "-" is the empty text. */
static const char *textArg(const char *arg) {
    return strcmp(arg, "-") == 0 ? "" : arg;
}

static void *fn(const char *name) {
    void *f = dlsym(gLib, name);
    if (f == NULL) {
        fprintf(stderr, "no export %s\n", name);
        exit(3);
    }
    return f;
}

typedef int (*FnV)(void);
typedef int (*FnI)(int);
typedef int (*FnIPi)(int, int *);
typedef int (*FnIPiPi)(int, int *, int *);
typedef int (*FnIPb)(int, bool *);
typedef int (*FnIPu8)(int, unsigned char *);
typedef int (*FnIU)(int, unsigned);
typedef int (*FnIUPi)(int, unsigned, int *);
typedef int (*FnIS)(int, const char *);
typedef int (*FnSS)(const char *, const char *);
typedef int (*FnS)(const char *);
typedef int (*FnBS)(bool, const char *);
typedef int (*FnII)(int, int);
typedef int (*FnPtr)(int, void *);
typedef int (*FnMotion)(int, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *,
                        int *, int *, int *, int *, int *);

/* The words of one call: name and up to five arguments. */
typedef struct {
    char name[64];
    char arg[5][300];
    int argNum;
} Call;

static Call split(const char *text) {
    Call c;
    memset(&c, 0, sizeof(c));
    char buf[2048];
    snprintf(buf, sizeof(buf), "%s", text);
    char *save = NULL;
    char *w = strtok_r(buf, " ", &save);
    snprintf(c.name, sizeof(c.name), "%s", w ? w : "");
    while ((w = strtok_r(NULL, " ", &save)) != NULL && c.argNum < 5)
        snprintf(c.arg[c.argNum++], sizeof(c.arg[0]), "%s", w);
    return c;
}

static int num(const Call *c, int i) {
    return (int)strtol(c->arg[i], NULL, 0);
}

/* A text of n 'x' characters. */
static const char *xText(int n) {
    static char text[300];
    memset(text, 'x', (size_t)n);
    text[n] = '\0';
    return text;
}

static const char *oneInt[] = {
    "zvGetXTraSens",  "zvSetXTraSens",  "zvGetNullRad",  "zvSetNullRad",  "zvGetLcd", "zvSetLcd",
    "zvGetDaemonPar", "zvSetDaemonPar", "zvGetYRotSens", "zvSetYRotSens", NULL};
static const char *twoInts[] = {"zvGetSens",      "zvSetSens",         "zvGetSendDelay",
                                "zvSetSendDelay", "zvGetFmwUpdtState", NULL};
static const char *oneBool[] = {"zvGetXTra",    "zvSetXTra",    "zvGetDom", "zvSetDom",
                                "zvGetZRotRev", "zvSetZRotRev", NULL};
static const char *oneByte[] = {"zvGetCmprMode", "zvSetCmprMode", "zvGetStdMode", "zvSetStdMode",
                                NULL};

static int isIn(const char *name, const char **list) {
    for (; *list != NULL; ++list)
        if (strcmp(name, *list) == 0)
            return 1;
    return 0;
}

static void run(const Call *c) {
    const char *n = c->name;
    if (strcmp(n, "sizes") == 0) {
        printf("sizes %u %u %u %u %u\n", (unsigned)sizeof(ZvBasicSettings),
               (unsigned)sizeof(ZvAdvSens), (unsigned)sizeof(ZvAdvancedSettings),
               (unsigned)sizeof(ZvDevPars), (unsigned)sizeof(ZvDevInfo));
    } else if (strcmp(n, "zvStatusToStr") == 0) {
        const char *(*f)(unsigned) = (const char *(*)(unsigned))fn(n);
        printf("%s %s\n", n, f((unsigned)strtoll(c->arg[0], NULL, 0)));
    } else if (strcmp(n, "zvConnect") == 0 || strcmp(n, "zvDisconnect") == 0 ||
               strcmp(n, "zvStop") == 0) {
        printf("%s %d\n", n, ((FnV)fn(n))());
    } else if (strcmp(n, "zvConnect2") == 0) {
        const char *name = c->argNum > 1 ? c->arg[1] : NULL;
        if (name != NULL && name[0] == '#')
            name = xText(atoi(name + 1));
        printf("%s %d\n", n, ((FnBS)fn(n))(num(c, 0) != 0, name));
    } else if (strcmp(n, "zvSetState") == 0) {
        printf("%s %d\n", n, ((FnSS)fn(n))(c->arg[0], c->arg[1]));
    } else if (strcmp(n, "zvSetState2") == 0) {
        printf("%s %d\n", n,
               ((FnS)fn(n))(c->arg[0][0] == '#' ? xText(atoi(c->arg[0] + 1)) : c->arg[0]));
    } else if (strcmp(n, "zvSetMode") == 0 || strcmp(n, "zvSetStdZero") == 0) {
        printf("%s %d\n", n, ((FnI)fn(n))(num(c, 0)));
    } else if (isIn(n, oneInt)) {
        int v = num(c, 1);
        int rc = ((FnIPi)fn(n))(num(c, 0), &v);
        printf("%s %d %d\n", n, rc, v);
    } else if (isIn(n, twoInts)) {
        int a = num(c, 1), b = num(c, 2);
        int rc = ((FnIPiPi)fn(n))(num(c, 0), &a, &b);
        printf("%s %d %d %d\n", n, rc, a, b);
    } else if (isIn(n, oneBool)) {
        bool v = num(c, 1) != 0;
        int rc = ((FnIPb)fn(n))(num(c, 0), &v);
        printf("%s %d %d\n", n, rc, v ? 1 : 0);
    } else if (isIn(n, oneByte)) {
        unsigned char v = (unsigned char)num(c, 1);
        int rc = ((FnIPu8)fn(n))(num(c, 0), &v);
        printf("%s %d %d\n", n, rc, v);
    } else if (strcmp(n, "zvSetLed") == 0 || strcmp(n, "zvGetLed") == 0) {
        int v = num(c, 2);
        int rc = ((FnIUPi)fn(n))(num(c, 0), (unsigned)num(c, 1), &v);
        printf("%s %d %d\n", n, rc, v);
    } else if (strcmp(n, "zvSetLeds") == 0 || strcmp(n, "zvSetLcdColor") == 0) {
        unsigned a = (unsigned)num(c, 1), b = (unsigned)num(c, 2), d = (unsigned)num(c, 3);
        int rc = ((int (*)(int, unsigned *, unsigned *, unsigned *))fn(n))(num(c, 0), &a, &b, &d);
        printf("%s %d %u %u %u\n", n, rc, a, b, d);
    } else if (strcmp(n, "zvSetDsplString") == 0) {
        int out = -1;
        int rc = ((int (*)(int, unsigned, const char *, int *))fn(n))(
            num(c, 0), (unsigned)num(c, 1), xText(num(c, 2)), &out);
        printf("%s %d %d\n", n, rc, out);
    } else if (strcmp(n, "zvPressKey") == 0 || strcmp(n, "zvRelKey") == 0) {
        printf("%s %d\n", n, ((FnIU)fn(n))(num(c, 0), (unsigned)num(c, 1)));
    } else if (strcmp(n, "zvTriggerFunction") == 0) {
        printf("%s %d\n", n, ((FnII)fn(n))(num(c, 0), num(c, 1)));
    } else if (strcmp(n, "zvExecCmd") == 0 || strcmp(n, "zvSaveDevPars") == 0) {
        printf("%s %d\n", n, ((FnIS)fn(n))(num(c, 0), c->arg[1]));
    } else if (strcmp(n, "zvSetAdvancedSettings") == 0) {
        /* arguments: device, the band, the send delay, the x sensitivity */
        ZvAdvancedSettings as;
        memset(&as, 0, sizeof(as));
        as.mTraLowMidBnd = (int16_t)num(c, 1);
        as.mSendDelay = num(c, 2);
        as.mSens.mXSens = num(c, 3);
        int rc = ((FnPtr)fn(n))(num(c, 0), &as);
        printf("%s %d %d\n", n, rc, as.mTraLowMidBnd);
    } else if (strcmp(n, "zvSetDevParsToDefaults") == 0 || strcmp(n, "zvGetDevPars") == 0 ||
               strcmp(n, "zvSetDevPars") == 0) {
        static ZvDevPars pars;
        memset(&pars, 0, sizeof(pars));
        pars.mBs.mTraSens = num(c, 1);
        int rc = ((FnPtr)fn(n))(num(c, 0), &pars);
        printf("%s %d %d %.63s\n", n, rc, pars.mBs.mTraSens, pars.mName);
    } else if (strcmp(n, "zvGetDevParsBytes") == 0 || strcmp(n, "zvSetDevParsBytes") == 0) {
        /* arguments: device, the file the record is written to after the call
         * and, for the set, the file its bytes are read from before it */
        static ZvDevPars pars;
        memset(&pars, 0, sizeof(pars));
        if (c->argNum > 2 && !readBytes(c->arg[2], &pars, sizeof(pars))) {
            printf("%s unreadable\n", n);
        } else {
            char name[32];
            snprintf(name, sizeof(name), "%.*s", (int)(strlen(n) - 5), n);
            int rc = ((FnPtr)fn(name))(num(c, 0), &pars);
            printf("%s %d %d\n", n, rc, writeBytes(c->arg[1], &pars, sizeof(pars)));
        }
    } else if (strcmp(n, "zvGetFgApplBytes") == 0) {
        /* argument: the file that gets both 32-byte arrays, filled with '#'
         * before the call */
        char both[64];
        memset(both, '#', sizeof(both));
        int rc = ((int (*)(char *, char *))fn("zvGetFgAppl"))(both, both + 32);
        printf("%s %d %d\n", n, rc, writeBytes(c->arg[0], both, sizeof(both)));
    } else if (strcmp(n, "zvLoadDevPars") == 0) {
        static ZvDevPars pars;
        memset(&pars, 0, sizeof(pars));
        int rc = ((int (*)(int, const char *, ZvDevPars *))fn(n))(num(c, 0), c->arg[1], &pars);
        printf("%s %d %d %.63s\n", n, rc, pars.mBs.mTraSens, pars.mName);
    } else if (strcmp(n, "zvGetDevNum") == 0) {
        int a = -5, b = -5, d = -5;
        int rc = ((int (*)(int *, int *, int *))fn(n))(&a, &b, &d);
        printf("%s %d %d %d %d\n", n, rc, a, b, d);
    } else if (strcmp(n, "zvGetDmnVrsn") == 0 || strcmp(n, "zvGetFgAppl") == 0) {
        char a[256] = "-", b[256] = "-";
        int rc = ((int (*)(char *, char *))fn(n))(a, b);
        printf("%s %d %.31s %.31s\n", n, rc, a, b);
    } else if (strcmp(n, "zvGetDevInfo") == 0) {
        ZvDevInfo info;
        memset(&info, 0, sizeof(info));
        int rc = ((int (*)(int, ZvDevInfo *))fn(n))(num(c, 0), &info);
        printf("%s %d %d %s\n", n, rc, info.mId, info.mSerialNo);
    } else if (strcmp(n, "zvFetchStdData") == 0 || strcmp(n, "requestStdData") == 0) {
        /* The outputs start at 77, so that untouched ones show. */
        int16_t ax[6] = {77, 77, 77, 77, 77, 77};
        int rest[5] = {77, 77, 77, 77, 77};
        int rc = ((FnMotion)fn(n))(num(c, 0), &ax[0], &ax[1], &ax[2], &ax[3], &ax[4], &ax[5],
                                   &rest[0], &rest[1], &rest[2], &rest[3], &rest[4]);
        printf("%s %d %d %d %d %d %d %d %d %d %d %d %d\n", n, rc, ax[0], ax[1], ax[2], ax[3], ax[4],
               ax[5], rest[0], rest[1], rest[2], rest[3], rest[4]);
    } else if (strcmp(n, "zvTransferCallbackFunction") == 0) {
        /* The sleep of the first call stays what an earlier hand-over set. */
        if (c->argNum > 1)
            gCbFirstSleepMs = num(c, 1);
        printf("%s %d\n", n, ((int (*)(int, ZvCbFunction))fn(n))(num(c, 0), onSample));
    } else if (strcmp(n, "callInCallback") == 0) {
        pthread_mutex_lock(&gCbMutex);
        snprintf(gCbCallName, sizeof(gCbCallName), "%.31s", c->arg[0]);
        gCbCallAt = c->argNum > 1 ? num(c, 1) : 1;
        pthread_mutex_unlock(&gCbMutex);
        printf("%s\n", n);
    } else if (strcmp(n, "callbackCall") == 0) {
        for (int i = 0; i < 1000 && callbackCallRc() == -100; ++i)
            sleepMs(10);
        pthread_mutex_lock(&gCbMutex);
        printf("%s %d\n", n, gCbCallRc);
        pthread_mutex_unlock(&gCbMutex);
    } else if (strcmp(n, "callbacks") == 0) {
        pthread_mutex_lock(&gCbMutex);
        printf("%s %d %d %d\n", n, gCbCount, gCbRepeats, gCbLastX);
        pthread_mutex_unlock(&gCbMutex);
    } else if (strcmp(n, "waitCallbacks") == 0) {
        for (int i = 0; i < 1000 && cbCount() < num(c, 0); ++i)
            sleepMs(10);
        printf("%s %d\n", n, cbCount() >= num(c, 0));
    } else if (strcmp(n, "waitLastX") == 0) {
        for (int i = 0; i < 1000 && cbLastX() != num(c, 0); ++i)
            sleepMs(10);
        printf("%s %d\n", n, cbLastX() == num(c, 0));
    } else if (strcmp(n, "entryMask") == 0) {
        pthread_mutex_lock(&gCbMutex);
        printf("%s %d\n", n, gCbEntryBlocked);
        pthread_mutex_unlock(&gCbMutex);
    } else if (strcmp(n, "threadStackKb") == 0) {
        pthread_attr_t attr;
        int rc = pthread_attr_init(&attr);
        if (rc == 0)
            rc = pthread_attr_setstacksize(&attr, (size_t)num(c, 0) * 1024u);
        if (rc == 0)
            rc = pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
        printf("%s %d\n", n, rc);
    } else if (strcmp(n, "callbackXs") == 0) {
        pthread_mutex_lock(&gCbMutex);
        printf("%s", n);
        for (int i = 0; i < gCbCount && i < CB_X_MAX; ++i)
            printf(" %d", gCbXs[i]);
        printf("\n");
        pthread_mutex_unlock(&gCbMutex);
    } else if (strcmp(n, "threadStates") == 0) {
        const int looks = num(c, 1);
        int running = 0;
        int found = 0;
        for (int i = 0; i < looks; ++i) {
            if (i > 0)
                sleepMs(num(c, 2));
            const int state = threadNamedState(c->arg[0]);
            running += state & 1;
            found += state >> 1;
        }
        printf("%s %d %d %d\n", n, running, found, looks);
    } else if (strcmp(n, "openGate") == 0) {
        pthread_mutex_lock(&gCbMutex);
        gCbGateOpen = 1;
        pthread_cond_broadcast(&gCbGateCond);
        pthread_mutex_unlock(&gCbMutex);
        printf("%s\n", n);
    } else if (strcmp(n, "settleThreads") == 0) {
        int quiet = 0;
        for (int i = 0; i < 2000 && quiet < num(c, 1); ++i) {
            if (i > 0)
                sleepMs(10);
            char names[300];
            snprintf(names, sizeof(names), "%s", c->arg[0]);
            int isAnyRunnable = 0;
            char *save = NULL;
            for (char *name = strtok_r(names, ",", &save); name != NULL;
                 name = strtok_r(NULL, ",", &save))
                isAnyRunnable |= threadNamedState(name) & 1;
            quiet = isAnyRunnable ? 0 : quiet + 1;
        }
        printf("%s %d\n", n, quiet >= num(c, 1));
    } else if (strcmp(n, "openNull") == 0) {
        printf("%s %d\n", n, open("/dev/null", O_RDONLY));
    } else if (strcmp(n, "isOpen") == 0) {
        printf("%s %d\n", n, fcntl(num(c, 0), F_GETFD) != -1);
    } else if (strcmp(n, "sockets") == 0) {
        printf("%s %d\n", n, socketCount());
    } else if (strcmp(n, "threads") == 0) {
        printf("%s %d\n", n, threadCount());
    } else if (strcmp(n, "markThreads") == 0) {
        gMarkedThreads = threadCount();
        printf("%s %d\n", n, gMarkedThreads);
    } else if (strcmp(n, "threadsBackToMark") == 0) {
        int count = threadCount();
        for (int waited = 0; count > gMarkedThreads && waited < num(c, 0); waited += 10) {
            sleepMs(10);
            count = threadCount();
        }
        printf("%s %d\n", n, count);
    } else if (strcmp(n, "refuseExec") == 0) {
        printf("%s %s\n", n, refuseExec());
    } else if (strcmp(n, "refuseMoves") == 0) {
        printf("%s %d\n", n, refuseMoves());
    } else if (strcmp(n, "libMappings") == 0) {
        printf("%s %d\n", n, libMappings());
    } else if (strcmp(n, "execAnonKb") == 0) {
        printf("%s %ld\n", n, execAnonKb());
    } else if (strcmp(n, "cycles") == 0) {
        int good = 0;
        long firstKb = -1, lastKb = -1, firstRssKb = -1, lastRssKb = -1;
        for (int i = 0; i < num(c, 0); ++i) {
            if (gLib == NULL)
                gLib = dlopen(gLibPath, RTLD_NOW | RTLD_LOCAL);
            if (gLib == NULL)
                break;
            pthread_mutex_lock(&gCbMutex);
            gCbCount = 0;
            gCbCallRc = -100;
            gCbCallAt = 1;
            snprintf(gCbCallName, sizeof(gCbCallName), "dlclose");
            pthread_mutex_unlock(&gCbMutex);
            if (((FnV)fn("zvConnect"))() != 0 ||
                ((int (*)(int, ZvCbFunction))fn("zvTransferCallbackFunction"))(0, onSample) != 0)
                break;
            for (int w = 0; w < 1000 && callbackCallRc() == -100; ++w)
                sleepMs(10);
            int count = threadCount();
            for (int w = 0; count > gMarkedThreads && w < 2000; ++w) {
                sleepMs(10);
                count = threadCount();
            }
            if (callbackCallRc() == 0 && count == gMarkedThreads)
                ++good;
            lastKb = execAnonKb();
            lastRssKb = rssKb();
            if (i == 0) {
                firstKb = lastKb;
                firstRssKb = lastRssKb;
            }
        }
        printf("%s %d %ld %ld %ld %ld\n", n, good, firstKb, lastKb, firstRssKb, lastRssKb);
    } else if (strcmp(n, "keysLeft") == 0) {
        printf("%s %d\n", n, takeKeysBut(num(c, 0)));
    } else if (strcmp(n, "unload") == 0) {
        dlclose(gLib);
        gLib = NULL;
        printf("%s %d\n", n, threadCount());
    } else if (strcmp(n, "keepLoaded") == 0) {
        gIsKeptLoaded = 1;
        printf("%s\n", n);
    } else if (strcmp(n, "sleep") == 0) {
        sleepMs(num(c, 0));
        printf("%s\n", n);
    } else if (strcmp(n, "zvIsProcessRunning") == 0) {
        bool running = false;
        int rc = ((int (*)(const char *, bool *))fn(n))(c->arg[0], &running);
        printf("%s %d %d\n", n, rc, running ? 1 : 0);
    } else if (strcmp(n, "zvSetCurrentUserRegValue") == 0) {
        printf("%s %d\n", n,
               ((int (*)(const char *, const char *, const char *))fn(n))(c->arg[0], c->arg[1],
                                                                          textArg(c->arg[2])));
    } else if (strcmp(n, "zvDelCurrentUserRegValue") == 0) {
        printf("%s %d\n", n, ((FnSS)fn(n))(c->arg[0], c->arg[1]));
    } else if (strcmp(n, "zvQueryCurrentUserRegValue") == 0) {
        /* The buffer starts as '#'; its first 12 bytes are printed with a NUL
         * as '0'. */
        char buf[16];
        memset(buf, '#', sizeof(buf));
        int rc = ((int (*)(const char *, const char *, int, char *))fn(n))(c->arg[0], c->arg[1],
                                                                           num(c, 2), buf);
        for (int i = 0; i < 12; ++i)
            if (buf[i] == '\0')
                buf[i] = '0';
        printf("%s %d %.12s\n", n, rc, buf);
    } else if (strcmp(n, "zvGetDllLogPars") == 0) {
        char file[256], excl[256];
        int maxSize = -1;
        bool sw[10];
        int rc = ((int (*)(char *, int *, bool *, bool *, bool *, bool *, bool *, bool *, bool *,
                           bool *, bool *, bool *, char *))fn(n))(
            file, &maxSize, &sw[0], &sw[1], &sw[2], &sw[3], &sw[4], &sw[5], &sw[6], &sw[7], &sw[8],
            &sw[9], excl);
        printf("%s %d %.255s %d ", n, rc, file, maxSize);
        for (int i = 0; i < 10; ++i)
            printf("%d", sw[i] ? 1 : 0);
        printf(" %.255s\n", excl[0] != '\0' ? excl : "-");
    } else if (strcmp(n, "zvSetDllLogPars") == 0) {
        /* arguments: log file, maximum size, ten switches as 0 and 1, the
         * exclusively logged file ("-": none) */
        bool sw[10];
        for (int i = 0; i < 10; ++i)
            sw[i] = c->arg[2][i] == '1';
        int rc =
            ((int (*)(const char *, int, bool, bool, bool, bool, bool, bool, bool, bool, bool, bool,
                      const char *))fn(n))(c->arg[0], num(c, 1), sw[0], sw[1], sw[2], sw[3], sw[4],
                                           sw[5], sw[6], sw[7], sw[8], sw[9], textArg(c->arg[3]));
        printf("%s %d\n", n, rc);
    } else if (strcmp(n, "zvReadMsg") == 0) {
        char buf[64];
        printf("%s %d\n", n, ((FnPtr)fn(n))(num(c, 0), buf));
    } else {
        fprintf(stderr, "unknown call %s\n", n);
        exit(4);
    }
    fflush(stdout);
}

/* The call that "background" runs, and its thread. */
static Call gBackgroundCall;
static pthread_t gBackground;
static int gHasBackground;

static void *runBackground(void *arg) {
    run((const Call *)arg);
    return NULL;
}

static void dispatch(const char *text);

/* The calls of "fork", separated by ';', in the child. */
static void forkAndRun(const char *calls) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        char buf[2048];
        snprintf(buf, sizeof(buf), "%s", calls);
        char *save = NULL;
        for (char *c = strtok_r(buf, ";", &save); c != NULL; c = strtok_r(NULL, ";", &save))
            dispatch(c);
        fflush(stdout);
        _exit(0);
    }
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    printf("fork %d\n", pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    fflush(stdout);
}

static void dispatch(const char *text) {
    static const char BACKGROUND[] = "background ";
    static const char FORK[] = "fork ";
    if (strncmp(text, FORK, sizeof(FORK) - 1) == 0) {
        forkAndRun(text + sizeof(FORK) - 1);
    } else if (strncmp(text, BACKGROUND, sizeof(BACKGROUND) - 1) == 0) {
        if (gHasBackground) {
            fprintf(stderr, "a background call runs already\n");
            exit(5);
        }
        gBackgroundCall = split(text + sizeof(BACKGROUND) - 1);
        if (pthread_create(&gBackground, NULL, runBackground, &gBackgroundCall) != 0) {
            fprintf(stderr, "no background thread\n");
            exit(5);
        }
        gHasBackground = 1;
    } else if (strcmp(text, "joinBackground") == 0) {
        if (gHasBackground)
            pthread_join(gBackground, NULL);
        gHasBackground = 0;
        printf("%s\n", text);
        fflush(stdout);
    } else {
        Call c = split(text);
        run(&c);
    }
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zv_dll_probe LIBRARY CALL...\n");
        return 2;
    }
    /* A thread started and joined first: a sanitizer runtime starts its own
     * helper thread with the first thread, so that the counts below compare
     * like with like. */
    pthread_t first;
    if (pthread_create(&first, NULL, doNothing, NULL) == 0)
        pthread_join(first, NULL);
    gLibPath = argv[1];
    gLib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (gLib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    if (argc == 3 && strcmp(argv[2], "-") == 0) {
        char line[2048];
        while (fgets(line, sizeof(line), stdin) != NULL) {
            line[strcspn(line, "\r\n")] = '\0';
            dispatch(line);
        }
    } else {
        for (int i = 2; i < argc; ++i)
            dispatch(argv[i]);
    }
    if (gHasBackground)
        pthread_join(gBackground, NULL);
    if (gLib != NULL && !gIsKeptLoaded)
        dlclose(gLib);
    return 0;
}
