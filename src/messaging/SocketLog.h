// Log and print call sites of the QAP socket classes (private to src/messaging).
#pragma once

#include <cstdio>

#include "common/LogCall.h"
#include "common/ProcessFlags.h"

// A line for the socket classes, tested against the TCP module's masks of maskLevel, written
// at writeLevel with the source name "NSocket".
#define NSOCK_LOG(maskLevel, writeLevel, ...)                                                  \
  do {                                                                                         \
    if (fgLogOn((maskLevel), LOG_MOD_TCP, LOG_ITEM_TCP_LIB) == 1)                              \
      fgLogLine((writeLevel), __LINE__, "NSocket", __VA_ARGS__);                               \
  } while (0)

// The same in the code form with the code "LIB".
#define NSOCK_LOG_LIB(maskLevel, writeLevel, ...)                                              \
  ORV_LOG_CODE((maskLevel), (writeLevel), LOG_MOD_TCP, LOG_ITEM_TCP_LIB, "LIB", __VA_ARGS__)

// A line that needs only the logger, with the source name "NSocket".
#define NSOCK_LOG_ALWAYS(writeLevel, ...)                                                      \
  do {                                                                                         \
    if (g_pclVellLog != nullptr) fgLogLine((writeLevel), __LINE__, "NSocket", __VA_ARGS__);     \
  } while (0)

// A progress trace on standard error in print mode.
#define NSOCK_PRINT(...)                                                                       \
  do {                                                                                         \
    if (g_nPrint == 1) std::fprintf(stderr, __VA_ARGS__);                                      \
  } while (0)

// A line of the client and server sockets: tested against the TCP module's error-level mask,
// written at writeLevel in the code form with the code "LIB".
#define NSOCK_LOG_CONN(writeLevel, ...)                                                        \
  ORV_LOG_CODE(LOG_ERROR, (writeLevel), LOG_MOD_TCP, LOG_ITEM_NONE, "LIB", __VA_ARGS__)
