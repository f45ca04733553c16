// The status codes that every export of the client library returns.
#pragma once

#include "zv_api_status.h"
