// Process-wide values of the metric library (see MetricGlobals.h).
#include "metrics/MetricGlobals.h"

int g_nCpuStrType = 0;
int g_nCpuUsedInWIO = 1;
char* g_ptrAgentKey = nullptr;
int g_nDiskStrType = 0;
int g_nDiskMaxGatherCnt = 20;
int g_nDiskWaitFlag = 0;
FCMDSAVE g_pfnCmdSave = nullptr;
int g_nGetProcessType = 0;
int g_nGetProcessJAVA = 0;
int g_nExecedFileNameFlag = 0;
int g_nProcExtendFlag = 0;
int g_nProcSleepCnt = 1000;
int g_nInterfaceStrType = 0;
int g_nLinuxBandwidthFlag = 1;
int g_nNetworkExtGather = 0;
