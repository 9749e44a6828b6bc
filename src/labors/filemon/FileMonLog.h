// Log call sites of the file-monitoring labors: module LAB, each labor's item bit; progress at
// normal level, failures at error level. The user-event and system-log labors put the labor
// code in front of their texts.
#pragma once

#include "common/LogCall.h"
#include "common/ProcessFlags.h"

#define ORV_UEV_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(27), "LAB", __VA_ARGS__)
#define ORV_UEV_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(27), "LAB", __VA_ARGS__)
#define ORV_SYSLOG_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(52), "LAB", __VA_ARGS__)
#define ORV_SYSLOG_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(52), "LAB", __VA_ARGS__)

#define FM_LOGN(...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
#define FM_LOGD(...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
#define FM_LOGE(...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(18), __VA_ARGS__)
#define TAM_LOGN(...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(59), __VA_ARGS__)
#define TAM_LOGE(...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(59), __VA_ARGS__)
