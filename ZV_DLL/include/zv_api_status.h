/* The status codes of the client API library, shared by its public header and
 * its own sources. */
#ifndef ZV_API_STATUS_H
#define ZV_API_STATUS_H

/* The status codes that every export returns. */
enum ZvStatus {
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
    ZV_EXEC_ERROR = 12
};

#endif
