// Log call sites of the network interface reader: lines carry the reader's source name,
// failures at error level under module LAB, progress and rates at normal level under the
// interface labor's item.
#pragma once

#include "common/LogCall.h"

#define NWT_LOG_SOURCE "MM_NWT_Info.cpp"
#define NWT_LOGE(...)                                              \
  do {                                                             \
    if (fgLogOn(LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE) == 1)       \
      fgLogLine(LOG_ERROR, __LINE__, NWT_LOG_SOURCE, __VA_ARGS__); \
  } while (0)
#define NWT_LOGN(...)                                               \
  do {                                                              \
    if (fgLogOn(LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB(6)) == 1)     \
      fgLogLine(LOG_NORMAL, __LINE__, NWT_LOG_SOURCE, __VA_ARGS__); \
  } while (0)
