// Storage of the monitoring agent's process-wide values, at their defaults.
// g_nPushQueueMaxCnt, g_nRUL6CPURealTimeFlag, g_nDataBufferConfig, g_strTAVGatherDir and the
// disk and file-system labors' settings live with the host labors that read them
// (labors/host/HostLaborSettings.cpp); the process, disk I/O, network interface and file-system
// readers' settings live in the metric library (metrics/MetricGlobals.cpp,
// metrics/FsReaderSettings.cpp) and g_nVAGENT_type in common/ProcessFlags.cpp.
#include "tavagent/TAVGlobals.h"

int g_nCheckAgentPsCmd = 0;
int g_nCheckPSInterval = 3;
int g_nMinTavInterval = 10;
int g_nClusterGatherInterval = 300;
int g_nOS_TAV_Gather_Interval = 300;
int g_nTavThreadHangChkTime = 0;
int g_nRuntoTimeOut = 10;
int g_nVMWareGtrFlag = 0;
int g_nVMWareGtrInterval = 30;
int g_nVMWareFlag = 0;
int g_nVarkeFlag = 0;
int g_nSyslogNameNoPathFlag = 0;
int g_nThreadCheckWaitTime = 180;
int g_nFileMonitorMd5Gather = 0;
int g_nQodJobMaxCount = 20;
int g_nQodLogSleepCount = 2000;
int g_nQodFormatSeq = 10;
int g_nCmdMaxJobCount = 20;
int g_nDataBufferFileReadSize = 1000;
int g_nDataBufferSetVbCnt = 10;
int g_nDataBufferValidDay = 1;
int g_nMaxFileTransferCount = 10;

char g_strSetEnvLang[32] = "NULL";

char g_strPLUManagerKey[D_PLU_MANAGER_MAX][D_PLU_MANAGER_LEN];
int g_nPLUManagerCnt = 0;
