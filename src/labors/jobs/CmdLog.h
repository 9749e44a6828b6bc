// Log lines of the remote command and file-transfer labors.
#pragma once

#include "common/LogCall.h"

#define ORV_CMD_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
#define ORV_CMD_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
