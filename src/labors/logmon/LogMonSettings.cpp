// Storage of the log monitor labors' settings, at their defaults.
#include "labors/logmon/LogMonSettings.h"

int g_nLogThread = 0;
int g_nUtf8LogMonitorOn = 0;
int g_nLogMonitorWaitCount = 1000;
int g_nLogMonitorDateCmdFlag = 0;
int g_nLogSetVbWaitCnt = 100;
int g_nLogEncodeQapFlag = 0;
int g_nLogThMaxCnt = 1;
int g_nLogMonitorCheckNewFile = 0;
int g_nLogReadMaxBuf = 131072;
int g_nLogMonitorOldFileTimeDiff = 300000;
int g_nLogMonitorOldFileOffsetDiff = 3000000;
int g_nLogMonitorEventLimitFileSize = 100000;
int g_nLogMonitorDelLimitTime = 1000000;
int g_nLogMonitorRestartEventSaveFlag = -1;
int g_nLogMonitorGatherMode = -1;
int g_nFilteringFlag = 0;
int g_nFilteringInterval = 30;
char g_strIconvToCode[32] = "EUC-KR";
char g_strIconvFromCode[32] = "UTF8";
char g_strLinuxWtmpPath[64] = "NULL";
