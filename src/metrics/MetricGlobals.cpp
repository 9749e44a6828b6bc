// Process-wide values of the metric library (see MetricGlobals.h).
#include "metrics/MetricGlobals.h"

int g_nCpuStrType = 0;
int g_nCpuUsedInWIO = 1;
char* g_ptrAgentKey = nullptr;
FCMDSAVE g_pfnCmdSave = nullptr;
