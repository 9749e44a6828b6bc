// Log lines of the gather settings labor.
#pragma once

#include "common/LogCall.h"

#define ORV_GSET_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
#define ORV_GSET_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
