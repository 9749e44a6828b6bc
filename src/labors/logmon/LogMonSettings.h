// Process-wide settings of the log monitor labors, set once at start by the agent's settings
// loader from TAVAgent.conf and only read afterwards (each shows its key). The agent's character
// set is replaced once by the text-log monitor's first inventory round.
#pragma once

extern int g_nLogThread;  // LOGTHREAD
extern int g_nUtf8LogMonitorOn;  // UTF8_LOGMONITOR_ON
extern int g_nLogMonitorWaitCount;  // LOGMONITOR_WAIT_COUNT
extern int g_nLogMonitorDateCmdFlag;  // LOGMONITOR_DATE_CMD_FLAG
extern int g_nLogSetVbWaitCnt;  // LOG_SETVB_WAIT_CNT
extern int g_nLogEncodeQapFlag;  // LOG_ENCODE_QAP_FLAG
extern int g_nLogThMaxCnt;  // LOG_TH_MAX_CNT
extern int g_nLogMonitorCheckNewFile;  // LOGMONITOR_CHECK_NEWFILE
extern int g_nLogReadMaxBuf;  // LOGREAD_MAXBUF
extern int g_nLogMonitorOldFileTimeDiff;  // LOGMONITOR_OLDFILE_TIMEDIFF
extern int g_nLogMonitorOldFileOffsetDiff;  // LOGMONITOR_OLDFILE_OFFSETDIFF
extern int g_nLogMonitorEventLimitFileSize;  // LOGMONITOR_EVENT_LIMITFILESIZE
extern int g_nLogMonitorDelLimitTime;  // LOGMONITOR_DEL_LIMITTIME
extern int g_nLogMonitorRestartEventSaveFlag;  // LOGMONITOR_RESTART_EVENT_SAVE_FLAG
extern int g_nLogMonitorGatherMode;  // LOGMONITOR_GATHERMODE
extern int g_nFilteringFlag;  // AGENT_FILTERING_FLAG: 1 only for "TRUE"
extern int g_nFilteringInterval;  // AGENT_FILTERING_INTERVAL: at most 300 seconds
// ICONV_TOCODE (32 bytes)
extern char g_strIconvToCode[32];
// ICONV_FROMCODE (32 bytes)
extern char g_strIconvFromCode[32];
// LINUX_WTMP_PATH (64 bytes)
extern char g_strLinuxWtmpPath[64];
