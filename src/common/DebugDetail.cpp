// Storage of the per-thread crash breadcrumb.
#include "common/DebugDetail.h"

thread_local char g_strDebugDetail[1024] = "";
