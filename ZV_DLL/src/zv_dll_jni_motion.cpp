// The Java native methods of motion samples: one sample taken from the
// pushed ones (fetchStdData) or asked of the device (getStdData), written
// into a motion holder whose field IDs are kept per class like a record's.
#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "zv_dll_jconv.h"
#include "zv_dll_jni.h"
#include "zv_dll_motion.h"

namespace {

// One sample in the layout of the motion holder's field table.
struct MotionSample {
    int16_t mAxes[6];
    int32_t mTraLmh;
    int32_t mRotLmh;
    int32_t mEvent;
    int32_t mTvSec;
    int32_t mTvUsec;
};
static_assert(offsetof(MotionSample, mTraLmh) == 12 && offsetof(MotionSample, mTvUsec) == 28);

using SampleFn = int (*)(int, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *,
                         int *, int *, int *, int *, int *);

jint callSample(JNIEnv *env, jint dev, jobject holder, SampleFn fn) {
    if (holder == nullptr)
        return zvjni::BAD_INPUT_STATUS;
    MotionSample s{};
    int16_t *a = s.mAxes;
    int rc = fn(dev, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &s.mTraLmh, &s.mRotLmh, &s.mEvent,
                &s.mTvSec, &s.mTvUsec);
    zvjni::writeRecord(env, holder, zvjni::gZvMotionRec, &s);
    return rc;
}

}  // namespace

ZV_JNI_EXPORT ZV_JNI_FN(fetchStdData)(JNIEnv *env, jobject, jint dev, jobject holder) {
    return callSample(env, dev, holder, zvFetchStdData);
}

ZV_JNI_EXPORT ZV_JNI_FN(getStdData)(JNIEnv *env, jobject, jint dev, jobject holder) {
    return callSample(env, dev, holder, requestStdData);
}
