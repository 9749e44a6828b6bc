// Log call sites of the log monitor labors: module LAB, the labor's item bit; progress at normal
// level, failures at error level.
#pragma once

#include "common/LogCall.h"
#include "common/ProcessFlags.h"

#define LOGMON_LOGN(...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(16), __VA_ARGS__)
#define LOGMON_LOGE(...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(16), __VA_ARGS__)
