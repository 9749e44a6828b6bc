// Log call sites of the file monitor labor: module LAB, the labor's item bit; progress at
// normal level, failures at error level.
#pragma once

#include "common/LogCall.h"
#include "common/ProcessFlags.h"

#define FM_LOGN(...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
#define FM_LOGD(...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
#define FM_LOGE(...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
