// Log call sites of the user-event and system-log labors: module LAB, the labor's item bit;
// progress at normal level, failures at error level, with the labor code in front.
#pragma once

#include "common/LogCall.h"

#define ORV_UEV_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(27), "LAB", __VA_ARGS__)
#define ORV_UEV_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(27), "LAB", __VA_ARGS__)
#define ORV_SYSLOG_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(52), "LAB", __VA_ARGS__)
#define ORV_SYSLOG_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(52), "LAB", __VA_ARGS__)
