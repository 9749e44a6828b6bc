// The column-log service's process-wide setting with its default.
#include "labors/filemon/ColumnLogSettings.h"

char g_strServiceLogWaitTime[64] = "5000000";
