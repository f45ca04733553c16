/* A host program of the client library, built in 64 and in 32 bits: loads
 * the library given as first argument with dlopen, runs each further
 * argument as one call ("zvSetXTraSens 0 16", words split at spaces) and
 * prints one line per call: the name, the status and the outputs. "sizes"
 * prints the record sizes of the C header. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zv_api.h"

static void *gLib;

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
    } else if (strcmp(n, "zvReadMsg") == 0) {
        char buf[64];
        printf("%s %d\n", n, ((FnPtr)fn(n))(num(c, 0), buf));
    } else {
        fprintf(stderr, "unknown call %s\n", n);
        exit(4);
    }
    fflush(stdout);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zv_dll_probe LIBRARY CALL...\n");
        return 2;
    }
    gLib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (gLib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        Call c = split(argv[i]);
        run(&c);
    }
    dlclose(gLib);
    return 0;
}
