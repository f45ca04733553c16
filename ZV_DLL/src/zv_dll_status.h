// The status codes that every export of the client library returns.
#pragma once

enum ZvStatus : int {
    ZV_OK = 0,
    ZV_COMMUNICATION_ERROR = 1,
    ZV_WRONG_DEVICE_INDEX = 2,
    ZV_PARAMETER_OUT_OF_RANGE = 3,
    ZV_FILE_IO_ERROR = 4,
    ZV_KEYSTROKE_ERROR = 5,
    ZV_APPL_NOT_FOUND = 6,
    ZV_REGISTRY_ERROR = 7,
    ZV_THREAD_ERROR = 10,
    ZV_STATE_ERROR = 11,
    ZV_EXEC_ERROR = 12,
};
