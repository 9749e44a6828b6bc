// Log call sites of the host labors: lines with the source position, under module LAB and
// the labor's own item bit (progress at normal level, failures at error level), and the
// metric readers' failure texts, which need only the error level and module LAB.
#pragma once

#include "common/LogCall.h"

#define HOST_LOGN(item, ...) ORV_LOG(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, (item), __VA_ARGS__)
#define HOST_LOGE(item, ...) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, (item), __VA_ARGS__)
#define HOST_LOG_READER(reader) ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "%s", (reader)->fGetErrorMsg())
// The same with the labor's code ("4.9") in place of the source position: for the lines that
// the labor pattern writes on a labor's behalf.
#define HOST_LOGN_AS(item, code, ...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, (item), (code), __VA_ARGS__)
#define HOST_LOGE_AS(item, code, ...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, (item), (code), __VA_ARGS__)
