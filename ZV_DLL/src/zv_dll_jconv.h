// The converters between the C records of the client API and the Java
// objects that mirror them: each record has a table of its Java fields (name,
// JNI signature, where the value sits in the C block) and two converters, a
// writer (C block into an existing Java object) and a reader (Java object
// into a C block), each with its own cache of field IDs.
#pragma once

#include <jni.h>

#include "zv_dll_jni.h"

namespace zvjni {

// The records; JRecord is defined in zv_dll_jconv.cpp.
extern JRecord gZvBasicSettingsRec;
extern JRecord gZvAdvSensRec;
extern JRecord gZvAdvancedSettingsRec;
extern JRecord gZvKeyAssignmentRec;
extern JRecord gZvFuncRec;
extern JRecord gZvDevParsRec;
// The motion holder of a sample: six int16 axes, then five int32 values.
extern JRecord gZvMotionRec;

// Writes the C block into obj and its nested objects (which keep their
// identity; Strings are replaced). A null nested object, element or a too
// short array is skipped (MISSING, nothing else left out); THROWN: returned
// at once with the exception pending.
Got writeRecord(JNIEnv *env, jobject obj, JRecord &rec, const void *block);
// Reads obj into the C block, member by member (padding is left alone).
// MISSING: a null nested object, String or element, or a too short array;
// the block is then incomplete and must not be used.
Got readRecord(JNIEnv *env, jobject obj, JRecord &rec, void *block);

}  // namespace zvjni
