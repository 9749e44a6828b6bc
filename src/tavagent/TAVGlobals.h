// Process-wide values of the monitoring agent that its settings loader sets once at start from
// TAVAgent.conf and that the labors and readers only read afterwards. Each shows its key and its
// default; the list-valued keys are read by fReadListKeys when the main loop starts.
#pragma once

// The push queue limit, data-buffer switches, marker directory, CPU real-time setting and the
// disk and file-system labors' settings are the host labors' values; the loader fills them there.
#include "labors/host/HostLaborSettings.h"
// The socket table's settings live with the network labors.
#include "labors/netweb/NetwebSettings.h"
// The process, disk I/O and file-system readers' settings and VAGENT_TYPE live with the
// libraries that read them.
#include "common/ProcessFlags.h"
#include "metrics/FsReaderSettings.h"
#include "metrics/MetricGlobals.h"
// The log monitors' settings live with the labors that read them.
#include "labors/logmon/LogMonSettings.h"

extern int g_nCheckAgentPsCmd;  // CHECK_AGENT_PS_CMD: 1 turns the process-list watchdog on
// CHECK_PS_INTERVAL: failed process-list checks before a restart
extern int g_nCheckPSInterval;
// MIN_TAV_INTERVAL: seconds between two performance gathers of the host labors
extern int g_nMinTavInterval;
// CLUSTER_GATHER_INTERVAL: gather interval of the cluster labor
extern int g_nClusterGatherInterval;
// OS_TAV_GATHER_INTERVAL: gather interval of the OS labor
extern int g_nOS_TAV_Gather_Interval;
// TAV_THREAD_HANG_CHECK_TIME: seconds before a gather thread counts as hung
extern int g_nTavThreadHangChkTime;
// PUSH_MAX_QUEUE_CNT: push records allowed to wait in the push queue
extern int g_nRuntoTimeOut;  // INV_GTR_TIMEOUT: time limit the labors give the timed runner
extern int g_nVMWareGtrFlag;  // VMWARE_GTR_FLAG: 1 or 2 also run the hypervisor check
// VMWARE_GTR_INTERVAL: gather interval of the hypervisor threads
extern int g_nVMWareGtrInterval;
extern int g_nVMWareFlag;  // 1 when the hypervisor check found esxtop (set by the loader)
extern int g_nVarkeFlag;  // VARKE_PERF
extern int g_nSyslogNameNoPathFlag;  // SYSLOG_NAME_NOPATH_FLAG
extern int g_nThreadCheckWaitTime;  // THREAD_CHECK_WAIT_TIME
extern int g_nFileMonitorMd5Gather;  // FILEMONITOR_MD5_GATHER
extern int g_nQodJobMaxCount;  // QOD_JOB_MAX_COUNT
extern int g_nQodLogSleepCount;  // QOD_LOG_SLEEP_COUNT
extern int g_nQodFormatSeq;  // QOD_FORMAT_SEQ
extern int g_nCmdMaxJobCount;  // CMD_MAX_JOB_COUNT
extern int g_nDataBufferFileReadSize;  // DATABUFFER_FILEREAD_SIZE
extern int g_nDataBufferSetVbCnt;  // DATABUFFER_SETVB_CNT
extern int g_nDataBufferValidDay;  // DATABUFFER_VALID_DAY
extern int g_nMaxFileTransferCount;  // MAX_FILETRANSFER_COUNT

// SETENV_LANG: unless "NULL", the value of LANG (32 bytes)
extern char g_strSetEnvLang[32];
// "<home>aproc/shell/": working directory of the labors' scripts (256 bytes)

// List keys: entries split at ",", cut to their field, with their counts.
constexpr int D_PLU_MANAGER_MAX = 10;
constexpr int D_PLU_MANAGER_LEN = 64;
extern char g_strPLUManagerKey[D_PLU_MANAGER_MAX][D_PLU_MANAGER_LEN];  // EXCEPT_CONNECTION_CHK_MANAGER_KEY
extern int g_nPLUManagerCnt;
