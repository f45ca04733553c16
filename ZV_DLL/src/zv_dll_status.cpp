/*
 * Looks up a status code's text in a table indexed by code.
 */
#include "zv_dll_state.h"
#include "zv_dll_status.h"

namespace {

// The texts of the codes 0 to 7, by code.
constexpr const char *STATUS_TEXTS[] = {
    "ZV_OK",
    "ZV_COMMUNICATION_ERROR",
    "ZV_WRONG_DEVICE_INDEX",
    "ZV_PARAMETER_OUT_OF_RANGE",
    "ZV_FILE_IO_ERROR",
    "ZV_KEYSTROKE_ERROR",
    "ZV_APPL_NOT_FOUND",
    "ZV_REGISTRY_ERROR",
};

}  // namespace

// The result is a string literal, so callers must not free it.
ZV_DLL_EXPORT const char *zvStatusToStr(unsigned status) {
    if (status < sizeof(STATUS_TEXTS) / sizeof(STATUS_TEXTS[0]))
        return STATUS_TEXTS[status];
    // Reached from 8 up, and by negative values converted to unsigned.
    return "Unknown ZV status code!";
}
