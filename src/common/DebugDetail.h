// Crash breadcrumb: the last notable step a thread reached, for the fatal-signal log line.
#pragma once

#include <cstdio>

// "(DEBUG NO : %d)[%s:%s:%d]\n": step number, source name, function name, line.
// One text per thread: a fatal signal is handled on the thread that faulted, so its log line
// names that thread's last step, and threads never write over each other's text.
extern thread_local char g_strDebugDetail[1024];

#define ORV_DEBUG_STEP(no, source, func)                                                       \
  std::snprintf(g_strDebugDetail, sizeof(g_strDebugDetail), "(DEBUG NO : %d)[%s:%s:%d]\n",  \
                (no), (source), (func), __LINE__)
