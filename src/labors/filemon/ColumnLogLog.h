// Log call sites of the column-log service labor and its row list: module LAB; progress at
// normal level, failures at error level.
#pragma once

#include "common/LogCall.h"
#include "common/ProcessFlags.h"

#define COLLOG_LOGN(...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(45), __VA_ARGS__)
#define COLLOG_LOGE(...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(45), __VA_ARGS__)
#define COLLOG_LOGD(...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(45), __VA_ARGS__)
