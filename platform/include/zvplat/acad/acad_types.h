// Basic names of the CAD host's programming interface: characters, integer
// widths, status codes, open and lock modes, result buffers, entity and
// selection-set names, and the run-time class information that the host's
// objects carry.
//
// Our own declarations with the usual signatures. ACHAR is wchar_t, as in the
// interface's own headers; on this platform it is 32 bits wide, which changes
// nothing for code that keeps to ACHAR and ACRX_T.
#pragma once
#include "zvplat/win_types.h"
#include <cstdint>

typedef wchar_t ACHAR;
#define ACRX_T(x) L##x

// Functions of the host that a plug-in calls; exported by libzv_acad_host.so.
#define ZVACAD_API __attribute__((visibility("default")))

namespace Adesk {
typedef int8_t Int8;
typedef int16_t Int16;
typedef int32_t Int32;
typedef int64_t Int64;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef uint64_t UInt64;
typedef bool Boolean;
typedef intptr_t IntPtr;
typedef uintptr_t UIntPtr;
inline constexpr bool kFalse = false;
inline constexpr bool kTrue = true;
}  // namespace Adesk

namespace Acad {
// Only eOk (0) is compared by plug-in code; the other codes name the host's
// refusals.
enum ErrorStatus {
    eOk = 0,
    eNotImplementedYet = 1,
    eNotApplicable = 2,
    eInvalidInput = 3,
    eOutOfMemory = 6,
    eInvalidOpenState = 8,
    eKeyNotFound = 100,
    eDuplicateKey,
    eNullObjectId,
    eUnknownHandle,
    eNotThatKindOfClass,
    eWasOpenedForWrite,
    eWasOpenedForRead,
    eWasNotOpenedForWrite,
    eLockViolation,
    eNoDocument,
    eInvalidContext,
};
}  // namespace Acad

namespace AcDb {
enum OpenMode {
    kForRead = 0,
    kForWrite = 1,
    kForNotify = 2,
};
}  // namespace AcDb

namespace AcAp {
enum DocLockMode {
    kNone = 0x00,
    kAutoWrite = 0x01,
    kNotLocked = 0x02,
    kWrite = 0x04,
    kProtectedAutoWrite = 0x14,
    kRead = 0x20,
    kXWrite = 0x40,
};
}  // namespace AcAp

// ---- result codes of the ac... and aced... functions (facts) ----
#define RTNONE 5000
#define RTREAL 5001
#define RTPOINT 5002
#define RTSHORT 5003
#define RTANG 5004
#define RTSTR 5005
#define RTENAME 5006
#define RTPICKS 5007
#define RTORINT 5008
#define RT3DPOINT 5009
#define RTLONG 5010
#define RTNORM 5100
#define RTERROR (-5001)
#define RTCAN (-5002)
#define RTREJ (-5003)
#define RTFAIL (-5004)
#define RTKWORD (-5005)

typedef double ads_real;
typedef ads_real ads_point[3];
// An entity or selection-set name: the host keeps its own id in the first word.
typedef Adesk::Int64 ads_name[2];

struct ads_binary {
    short clen;
    char *buf;
};

union ads_u_val {
    ads_real rreal;
    ads_real rpoint[3];
    short rint;
    ACHAR *rstring;
    Adesk::Int32 rlong;
    Adesk::Int64 mnInt64;
    ads_name rlname;
    struct ads_binary rbinary;
    unsigned char ihandle[8];
};

struct resbuf {
    struct resbuf *rbnext;
    short restype;
    union ads_u_val resval;
};

// ---- run-time class information ----
class AcRxClass {
public:
    AcRxClass(const ACHAR *name, AcRxClass *parent) : mNameP(name), mParentP(parent) {}
    const ACHAR *name() const { return mNameP; }
    AcRxClass *myParent() const { return mParentP; }
    // True for this class and every class derived from it.
    bool isDerivedFrom(const AcRxClass *other) const {
        for (const AcRxClass *c = this; c != nullptr; c = c->mParentP) {
            if (c == other)
                return true;
        }
        return false;
    }

private:
    const ACHAR *mNameP;
    AcRxClass *mParentP;
};

// Declares desc(), isA() and cast() of a class; the class objects live in the
// host library, so that a plug-in and the host compare the same pointers.
#define ACRX_DECLARE_MEMBERS(CLASS)                                                                \
    ZVACAD_API static AcRxClass *desc();                                                           \
    AcRxClass *isA() const override {                                                              \
        return CLASS::desc();                                                                      \
    }                                                                                              \
    static CLASS *cast(const AcRxObject *objP) {                                                   \
        return (objP != nullptr && objP->isKindOf(CLASS::desc()))                                  \
                   ? static_cast<CLASS *>(const_cast<AcRxObject *>(objP))                          \
                   : nullptr;                                                                      \
    }

class AcRxObject {
public:
    virtual ~AcRxObject() = default;
    ZVACAD_API static AcRxClass *desc();
    virtual AcRxClass *isA() const { return AcRxObject::desc(); }
    bool isKindOf(const AcRxClass *cls) const { return isA()->isDerivedFrom(cls); }
    static AcRxObject *cast(const AcRxObject *objP) { return const_cast<AcRxObject *>(objP); }
};

namespace AcRx {
enum AppMsgCode {
    kNullMsg = 0,
    kInitAppMsg = 1,
    kUnloadAppMsg = 2,
    kLoadDwgMsg = 3,
    kUnloadDwgMsg = 4,
    kInvkSubrMsg = 5,
    kCfgMsg = 6,
    kEndMsg = 7,
    kQuitMsg = 8,
    kSaveMsg = 9,
    kDependencyMsg = 10,
    kNoDependencyMsg = 11,
    kOleUnloadAppMsg = 12,
    kPreQuitMsg = 13,
    kInitDialogMsg = 14,
    kEndDialogMsg = 15,
    kSuspendMsg = 16,
};
enum AppRetCode {
    kRetOK = 0,
    kRetError = 3,
};
}  // namespace AcRx

typedef void (*AcRxFunctionPtr)();
