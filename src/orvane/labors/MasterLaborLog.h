// Log call sites of the master's own labors "2.1", "2.2", "2.3", "2.5", "2.6", "2.7", "2.9" and
// "2.10": lines under the log code "LAB", tested against the masks of module LAB and the labor's
// item bit ("2.10" has none: its lines test the module mask alone), and the lines written
// whenever the process has a logger.
#pragma once

#include "common/LogCall.h"

#define MAL_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(1), "LAB", __VA_ARGS__)
#define MAL_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(1), "LAB", __VA_ARGS__)
#define AML_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(2), "LAB", __VA_ARGS__)
#define AML_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(2), "LAB", __VA_ARGS__)
#define AML_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(2), "LAB", __VA_ARGS__)
#define MML_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(3), "LAB", __VA_ARGS__)
#define MML_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(3), "LAB", __VA_ARGS__)
#define MML_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(3), "LAB", __VA_ARGS__)
#define GSL_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(9), "LAB", __VA_ARGS__)
#define GSL_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(9), "LAB", __VA_ARGS__)
#define SWD_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(5), "LAB", __VA_ARGS__)
#define SWD_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(5), "LAB", __VA_ARGS__)
#define FML_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
#define FML_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
#define MAL_LOG_ALWAYS(level, ...)                                        \
  do {                                                                    \
    if (g_pclVellLog != nullptr) fgLogCode((level), "LAB", __VA_ARGS__);  \
  } while (0)
#define SVL_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(6), "LAB", __VA_ARGS__)
#define SVL_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(6), "LAB", __VA_ARGS__)
#define OSL_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(7), "LAB", __VA_ARGS__)
#define OSL_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(7), "LAB", __VA_ARGS__)
// The administration labors "2.12", "2.13" and "2.17", under their own item bits.
#define IPU_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(12), "LAB", __VA_ARGS__)
#define IPU_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(12), "LAB", __VA_ARGS__)
#define PWC_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(13), "LAB", __VA_ARGS__)
#define PWC_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(13), "LAB", __VA_ARGS__)
#define HUL_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(17), "LAB", __VA_ARGS__)
#define HUL_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(17), "LAB", __VA_ARGS__)
