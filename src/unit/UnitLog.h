// Log call sites of the unit framework: lines under the log code "UNI", tested against the
// masks of module UNI (the unit bases and the unit manager) or of module TCP (the TCP manager
// unit).
#pragma once

#include "common/LogCall.h"

#define ORV_UNI_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "UNI", __VA_ARGS__)
#define ORV_UNI_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "UNI", __VA_ARGS__)

#define ORV_TCP_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_TCP, LOG_ITEM_TCP_UNI, "UNI", __VA_ARGS__)
#define ORV_TCP_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_TCP, LOG_ITEM_TCP_UNI, "UNI", __VA_ARGS__)
#define ORV_TCP_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_TCP, LOG_ITEM_TCP_UNI, "UNI", __VA_ARGS__)
// Lines written whenever the process has a logger, whatever the masks.
#define ORV_TCP_LOG_ALWAYS(level, ...)                                    \
  do {                                                                    \
    if (g_pclVellLog != nullptr) fgLogCode((level), "UNI", __VA_ARGS__);  \
  } while (0)
