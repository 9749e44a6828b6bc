// The monitoring agent's settings: every key's default and value, the value rules, derived
// paths, the status-file clean-up, the logger, the scheduler, the hypervisor check and the
// list keys, in a temporary run-time tree.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/BufFile.h"
#include "common/CCmdScheduler.h"
#include "common/CVellLog.h"
#include "common/ProcessFlags.h"
#include "labors/filemon/ColumnLogSettings.h"
#include "messaging/CRSocket.h"
#include "messaging/QapSettings.h"
#include "messaging/SocketSettings.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tavagent/CDAgentSettings.h"
#include "tavagent/TAVGlobals.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitFlags.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Opens the loader's own fields to the tests.
class Settings : public CDAgentSettings {
 public:
  using CDAgentSettings::m_bLogMode;
  using CDAgentSettings::m_nCheckInterval;
  using CDAgentSettings::m_nCheckUDPBind;
  using CDAgentSettings::m_nCmdScheduleMode;
  using CDAgentSettings::m_nCmdScheduleType;
  using CDAgentSettings::m_nLogCompress;
  using CDAgentSettings::m_nLogSize;
  using CDAgentSettings::m_nLogSizeType;
  using CDAgentSettings::m_nLogThread;
  using CDAgentSettings::m_nLogValidDay;
  using CDAgentSettings::m_nLogWriteThread;
  using CDAgentSettings::m_pstrInvGatherTime;
  using CDAgentSettings::m_pstrMasterStart;
  using CDAgentSettings::m_pstrOrvaneTouchPath;
  using CDAgentSettings::m_pstrReAgStartPath;
  using CDAgentSettings::m_pstrRestart;
  using CDAgentSettings::m_pstrRstPath;
  using CDAgentSettings::m_pstrStatus;
  using CDAgentSettings::m_pstrTAVAgentTouchPath;
  using CDAgentSettings::m_strLogMode;
  using CDAgentSettings::m_strOrvaneName;
};

// <tmp>/TAVAgent/{bin,conf,aproc/shell}, <tmp>/Orvane/conf and <tmp>/utils/ETC, with the agent's
// bin as working directory.
class AgentTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"TAVAgent/bin/.keep", "TAVAgent/aproc/shell/.keep", "utils/ETC/.keep"}) tmp.write(d, "");
    tmp.write("Orvane/conf/MasterAgent.conf", "MASTER_AGENT_LISTEN_PORT=1\n");
    tmp.write("Orvane/conf/ManagerInfo.conf", "MANAGER1_ID=1\n");
    home = tmp.file("TAVAgent/");
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_EQ(::chdir(tmp.file("TAVAgent/bin").c_str()), 0);
  }
  void TearDown() override {
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    CVellLog::fSetLogModeBit(nullptr);
    g_pclCCmdScheduler = nullptr;
    g_pfnCmdSave = nullptr;
    ASSERT_EQ(::chdir(saved.c_str()), 0);
  }
  // Writes TAVAgent.conf with the home, the log path and the extra lines.
  void Conf(const std::string& extra, bool withHome = true, bool withLog = true) {
    std::string text;
    if (withHome) text += "TAV_AGENT_HOME_PATH=" + home + "\n";
    if (withLog) text += "LOG_PATH=log/\n";
    tmp.write("TAVAgent/conf/TAVAgent.conf", text + extra);
  }
  void Script(const std::string& relative, const std::string& body) {
    ::chmod(tmp.write(relative, body).c_str(), 0755);
  }

  ScopedManualClock clock{1700000000};  // 14 November 2023
  TempDir tmp;
  std::string home;
  std::string saved;
  Settings settings;
};

// One number key: its value in the full file and what the target holds by default and then.
struct NumKey {
  const char* key;
  const char* value;
  int* target;
  int byDefault;
  int full;
};

// One text key, the same.
struct TextKey {
  const char* key;
  const char* value;
  const char* target;
  const char* byDefault;
  const char* full;
};

std::vector<NumKey> NumKeys(Settings& s) {
  return {
      {"CHECK_INTERVAL", "4", &s.m_nCheckInterval, -1, 4},
      {"CHECK_AGENT_PS_CMD", "1", &g_nCheckAgentPsCmd, 0, 1},
      {"CHECK_PS_INTERVAL", "6", &g_nCheckPSInterval, 3, 6},
      {"UDP_BIND_CHECK", "0", &s.m_nCheckUDPBind, 1, 0},
      {"PRINT", "ON", &g_nPrint, 0, 1},
      {"CPU_STR_GATHER", "1", &g_nCpuStrType, 0, 1},
      {"CMD_SCHEDULE_MODE", "1", &s.m_nCmdScheduleMode, 0, 1},
      {"CMD_SCHEDULE_TYPE", "2", &s.m_nCmdScheduleType, 0, 2},
      {"MIN_TAV_INTERVAL", "11", &g_nMinTavInterval, 10, 11},
      {"CLUSTER_GATHER_INTERVAL", "301", &g_nClusterGatherInterval, 300, 301},
      {"OS_TAV_GATHER_INTERVAL", "302", &g_nOS_TAV_Gather_Interval, 300, 302},
      {"DISK_STR_GATHER", "1", &g_nDiskStrType, 0, 1},
      {"TAV_THREAD_HANG_CHECK_TIME", "90", &g_nTavThreadHangChkTime, 0, 90},
      {"LOG_VALIDDAY", "9", &s.m_nLogValidDay, 7, 9},
      {"LOG_SIZE", "5", &s.m_nLogSize, 100, 5},
      {"LOG_SIZETYPE", "2", &s.m_nLogSizeType, 1, 2},
      {"LOG_THREAD", "0", &s.m_nLogThread, 1, 0},
      {"LOG_COMPRESS", "0", &s.m_nLogCompress, 1, 0},
      {"LOG_WRITE_THREAD", "1", &s.m_nLogWriteThread, 0, 1},
      {"SOCKET_LOW_SBUF_SIZE", "20480", &g_nLowSendBufSize, 10240, 20480},
      {"SOCKET_LOW_RBUF_SIZE", "20481", &g_nLowRcvBufSize, 10240, 20481},
      {"SOCKET_SEND_MAX_SIZE", "4096", &g_nSendMaxBytes, 102400, 4096},
      {"SOCKET_RECV_BUF_SIZE", "4097", &g_nRcvMaxBytes, 102400, 4097},
      {"SOCKET_SEND_TRY_COUNT", "30", &g_nSendTryCount, 20, 30},
      {"SOCKET_FILE_SEND_SIZE", "5000", &g_nSocketFileSendSize, 10240, 5000},
      {"SOCKET_IPV6_FLAG", "1", &g_nIPv6Flag, 0, 1},
      {"SOCKET_ALARM_TIME", "7", &g_nSocketAlarmTime, 5, 7},
      {"PACKET_ENCRYPTION_MODE", "1", &g_nPacketEncMode, 0, 1},
      {"DEFAULT_LOCALE_INFO", "4", &g_nDefaultLocale, 79, 4},
      {"UDP_SEND_MAX_SIZE", "2048", &g_nUdpSendMaxBytes, 102400, 2048},
      {"UDP_RECV_MAX_SIZE", "2049", &g_nUdpRcvMaxBytes, 102400, 2049},
      {"UDP_SOCKET_SEND_TRY_COUNT", "50", &g_nUdpSendTryCount, 1000, 50},
      {"PUSH_MAX_QUEUE_CNT", "60", &g_nPushQueueMaxCnt, 100, 60},
      {"PUSH_ON_FLAG", "-1", &g_nPushOnFlag, 1, -1},
      {"INV_GTR_TIMEOUT", "12", &g_nRuntoTimeOut, 10, 12},
      {"GTR_NFS_FLAG", "ON", &g_nNFS_GatherFlag, 0, 1},
      {"GTR_DISK_MAX_FLAG", "8", &g_nDiskMaxGatherCnt, 20, 8},
      {"CPU_USED_INCLUSIVE_WIO", "FALSE", &g_nCpuUsedInWIO, 1, 0},
      {"PROJECT_NAME", "1", &g_nProjectName, 0, 1},
      {"LINUX_PROCESS_TYPE", "1", &g_nGetProcessType, 0, 1},
      {"LINUX_PROCESS_JAVA_TYPE", "1", &g_nGetProcessJAVA, 0, 1},
      {"VMWARE_GTR_FLAG", "3", &g_nVMWareGtrFlag, 0, 3},
      {"VMWARE_GTR_INTERVAL", "45", &g_nVMWareGtrInterval, 30, 45},
      {"ADD_PROCESS_EXECED_NAME", "1", &g_nExecedFileNameFlag, 0, 1},
      {"UPTIME_GTR_FLAG", "1", &g_nUptimeGatherFlag, 0, 1},
      {"FILESYSTEM_THREAD_GATHER", "FALSE", &g_nFileSystemThRunMode, 1, 0},
      {"FILESYSTEM_BLOCK_TIMEOUT", "700", &g_nFileSystemBlockEventSendTime, 600, 700},
      {"DSK_CDROM_GATHER_FLAG", "1", &g_nDskCdromGatherFlag, 0, 1},
      {"HOSTNAME_CONFIG", "1", &g_nHostNameConfigFlag, 0, 1},
      {"NFS_STATUS_CHECK_FLAG", "1", &g_nNfsStatusCheckFlag, 0, 1},
      {"FS_FREE_USED_FLAG", "1", &g_nFsFreeUsedFlag, 0, 1},
      {"LINUX_BANDWIDTH_FLAG", "0", &g_nLinuxBandwidthFlag, 1, 0},
      {"PROC_EXTEND_FLAG", "1", &g_nProcExtendFlag, 0, 1},
      {"VARKE_PERF", "1", &g_nVarkeFlag, 0, 1},
      {"FILESYSTEM_STR_GATHER", "1", &g_nFilesystemStrType, 0, 1},
      {"INTERFACE_STR_GATHER", "1", &g_nInterfaceStrType, 0, 1},
      {"DISK_GATHER_WAIT_FLAG", "100", &g_nDiskWaitFlag, 0, 100},
      {"NETWORK_EXT_GATHER", "1", &g_nNetworkExtGather, 0, 1},
      {"RUL6_CPU_REALTIME_FLAG", "1", &g_nRUL6CPURealTimeFlag, 0, 1},
      {"PROCESS_WAIT_COUNT", "200", &g_nProcSleepCnt, 1000, 200},
      {"VAGENT_TYPE", "2", &g_nVAGENT_type, 0, 2},
      {"INCLUDE_FILESYSTEM_TOK_CNT", "3", &g_nFSTokenCount, 0, 3},
      {"LINUX_CHRONYC_EXE", "0", &g_nChronycExeMode, 1, 0},
      {"AGENT_FILTERING_FLAG", "TRUE", &g_nFilteringFlag, 0, 1},
      {"AGENT_FILTERING_INTERVAL", "120", &g_nFilteringInterval, 30, 120},
      {"LOGTHREAD", "1", &g_nLogThread, 0, 1},
      {"UTF8_LOGMONITOR_ON", "1", &g_nUtf8LogMonitorOn, 0, 1},
      {"LOGMONITOR_WAIT_COUNT", "500", &g_nLogMonitorWaitCount, 1000, 500},
      {"LOGMONITOR_DATE_CMD_FLAG", "1", &g_nLogMonitorDateCmdFlag, 0, 1},
      {"SYSLOG_NAME_NOPATH_FLAG", "1", &g_nSyslogNameNoPathFlag, 0, 1},
      {"THREAD_CHECK_WAIT_TIME", "60", &g_nThreadCheckWaitTime, 180, 60},
      {"LOG_SETVB_WAIT_CNT", "10", &g_nLogSetVbWaitCnt, 100, 10},
      {"LOG_ENCODE_QAP_FLAG", "1", &g_nLogEncodeQapFlag, 0, 1},
      {"LOG_TH_MAX_CNT", "4", &g_nLogThMaxCnt, 1, 4},
      {"LOGMONITOR_CHECK_NEWFILE", "1", &g_nLogMonitorCheckNewFile, 0, 1},
      {"LOGREAD_MAXBUF", "65536", &g_nLogReadMaxBuf, 131072, 65536},
      {"LOGMONITOR_OLDFILE_TIMEDIFF", "100", &g_nLogMonitorOldFileTimeDiff, 300000, 100},
      {"LOGMONITOR_OLDFILE_OFFSETDIFF", "200", &g_nLogMonitorOldFileOffsetDiff, 3000000, 200},
      {"LOGMONITOR_EVENT_LIMITFILESIZE", "300", &g_nLogMonitorEventLimitFileSize, 100000, 300},
      {"LOGMONITOR_DEL_LIMITTIME", "400", &g_nLogMonitorDelLimitTime, 1000000, 400},
      {"LOGMONITOR_RESTART_EVENT_SAVE_FLAG", "1", &g_nLogMonitorRestartEventSaveFlag, -1, 1},
      {"LOGMONITOR_GATHERMODE", "2", &g_nLogMonitorGatherMode, -1, 2},
      {"FILEMONITOR_MD5_GATHER", "1", &g_nFileMonitorMd5Gather, 0, 1},
      {"CONNECT_LABOR_WAIT_TIME", "9", &g_nConnectLaborWaitTime, 5, 9},
      {"QOD_JOB_MAX_COUNT", "21", &g_nQodJobMaxCount, 20, 21},
      {"QOD_LOG_SLEEP_COUNT", "2001", &g_nQodLogSleepCount, 2000, 2001},
      {"QOD_FORMAT_SEQ", "11", &g_nQodFormatSeq, 10, 11},
      {"MAX_PING_TH_COUNT", "101", &g_nMaxPingThCount, 100, 101},
      {"NETSTAT_GATHER_WAIT_FLAG", "501", &g_nNetstatGatherWaitFlag, 500, 501},
      {"NETSTAT_GATHER_API", "1", &g_nNetstatGatherApi, 0, 1},
      {"CMD_MAX_JOB_COUNT", "22", &g_nCmdMaxJobCount, 20, 22},
      {"DATABUFFER_CONFIG", "1", &g_nDataBufferConfig, 0, 1},
      {"DATABUFFER_SAVE_MAX_SIZE", "3", &g_nDataBufferSaveMaxSize, 1, 3},
      {"DATABUFFER_FILEREAD_SIZE", "1001", &g_nDataBufferFileReadSize, 1000, 1001},
      {"DATABUFFER_SETVB_CNT", "12", &g_nDataBufferSetVbCnt, 10, 12},
      {"DATABUFFER_VALID_DAY", "2", &g_nDataBufferValidDay, 1, 2},
      {"MAX_FILETRANSFER_COUNT", "13", &g_nMaxFileTransferCount, 10, 13},
  };
}

std::vector<TextKey> TextKeys(Settings& s) {
  (void)s;
  return {
      {"SETENV_LANG", "C.UTF-8", g_strSetEnvLang, "NULL", "C.UTF-8"},
      {"ICONV_TOCODE", "CP949", g_strIconvToCode, "EUC-KR", "CP949"},
      {"ICONV_FROMCODE", "UTF-8", g_strIconvFromCode, "UTF8", "UTF-8"},
      {"LINUX_WTMP_PATH", "/var/log/wtmp", g_strLinuxWtmpPath, "NULL", "/var/log/wtmp"},
      {"SERVICE_LOG_WAITTIME", "250", g_strServiceLogWaitTime, "5000000", "250"},
  };
}

TEST_F(AgentTree, HomeAndLogPathAloneGiveEveryDefaultAndAFullFileEveryValue) {
  // Set every target away from its default first, so a default that is not written shows.
  for (const NumKey& k : NumKeys(settings)) *k.target = 12345;
  Conf("");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  for (const NumKey& k : NumKeys(settings)) EXPECT_EQ(*k.target, k.byDefault) << k.key;
  for (const TextKey& k : TextKeys(settings)) EXPECT_STREQ(k.target, k.byDefault) << k.key;
  EXPECT_EQ(settings.m_pstrInvGatherTime, "24");
  EXPECT_FALSE(settings.m_bLogMode);

  std::string full = "INV_GATHER_TIME=01:30,13:30\nLOG_MODE=NORMAL\n";
  for (const NumKey& k : NumKeys(settings)) full += std::string(k.key) + "=" + k.value + "\n";
  for (const TextKey& k : TextKeys(settings)) full += std::string(k.key) + "=" + k.value + "\n";
  Conf(full);
  Settings again;
  ASSERT_NE(again.fDMakeConfManager(), nullptr);
  for (const NumKey& k : NumKeys(again)) EXPECT_EQ(*k.target, k.full) << k.key;
  for (const TextKey& k : TextKeys(again)) EXPECT_STREQ(k.target, k.full) << k.key;
  EXPECT_EQ(again.m_pstrInvGatherTime, "01:30,13:30");
  EXPECT_TRUE(again.m_bLogMode);
  EXPECT_EQ(again.m_strLogMode, "NORMAL");
}

struct RuleCase {
  const char* line;  // the key's line, or empty for an absent key
  const char* key;
  int want;
};

TEST_F(AgentTree, NumberRulesClampWordsAndFallBack) {
  const std::vector<RuleCase> cases = {
      {"LOG_VALIDDAY=0", "LOG_VALIDDAY", 7},
      {"LOG_VALIDDAY=5000", "LOG_VALIDDAY", 1000},
      {"LOG_VALIDDAY=1000", "LOG_VALIDDAY", 1000},
      {"PRINT=on", "PRINT", 0},
      {"GTR_NFS_FLAG=TRUE", "GTR_NFS_FLAG", 0},
      {"CPU_USED_INCLUSIVE_WIO=ON", "CPU_USED_INCLUSIVE_WIO", 0},
      {"CPU_USED_INCLUSIVE_WIO=TRUE", "CPU_USED_INCLUSIVE_WIO", 1},
      {"FILESYSTEM_THREAD_GATHER=false", "FILESYSTEM_THREAD_GATHER", 1},
      {"AGENT_FILTERING_FLAG=ON", "AGENT_FILTERING_FLAG", 0},
      {"VMWARE_GTR_INTERVAL=5", "VMWARE_GTR_INTERVAL", 30},
      {"VMWARE_GTR_INTERVAL=10", "VMWARE_GTR_INTERVAL", 10},
      {"FILESYSTEM_BLOCK_TIMEOUT=100", "FILESYSTEM_BLOCK_TIMEOUT", 600},
      {"AGENT_FILTERING_INTERVAL=900", "AGENT_FILTERING_INTERVAL", 300},
      {"AGENT_FILTERING_INTERVAL=300", "AGENT_FILTERING_INTERVAL", 300},
      {"PROJECT_NAME=2", "PROJECT_NAME", 0},
      {"PROJECT_NAME=-1", "PROJECT_NAME", 0},
      {"LINUX_PROCESS_TYPE=7", "LINUX_PROCESS_TYPE", 0},
      {"MIN_TAV_INTERVAL=abc", "MIN_TAV_INTERVAL", 0},
      {"MIN_TAV_INTERVAL=15s", "MIN_TAV_INTERVAL", 15},
      {"CHECK_INTERVAL=-3", "CHECK_INTERVAL", -3},
      {"SOCKET_RECV_MAX_SIZE=3000", "SOCKET_RECV_BUF_SIZE", 3000},
      {"SOCKET_RECV_MAX_SIZE=3000\nSOCKET_RECV_BUF_SIZE=4000", "SOCKET_RECV_BUF_SIZE", 4000},
  };
  for (const RuleCase& c : cases) {
    Conf(std::string(c.line) + "\n");
    Settings s;
    ASSERT_NE(s.fDMakeConfManager(), nullptr) << c.line;
    int* target = nullptr;
    for (const NumKey& k : NumKeys(s)) {
      if (std::strcmp(k.key, c.key) == 0) target = k.target;
    }
    ASSERT_NE(target, nullptr) << c.key;
    EXPECT_EQ(*target, c.want) << c.line;
  }
}

TEST_F(AgentTree, TextRulesGiveFallbacksAndCutToTheField) {
  // (SULOG_PATH's fallback is the system-log labor's: LaborRegistryTest.)
  Conf("SERVICE_LOG_WAITTIME=7\nICONV_TOCODE=" + std::string(40, 'c') + "\n");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  EXPECT_STREQ(g_strServiceLogWaitTime, "500000");
  EXPECT_EQ(std::string(g_strIconvToCode), std::string(31, 'c'));
}

TEST_F(AgentTree, PathsFollowTheHomeAndOlderStatusFilesGo) {
  for (const char* f : {"tavagent_status", "tavagent_status_1", "tavagent_status_99999", "restartall", "my_tavagent_status"}) {
    tmp.write(std::string("TAVAgent/bin/") + f, "x");
  }
  Conf("");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  for (const char* gone : {"tavagent_status", "tavagent_status_1", "tavagent_status_99999"}) {
    EXPECT_FALSE(Exists(home + "bin/" + gone)) << gone;
  }
  EXPECT_TRUE(Exists(home + "bin/restartall"));
  EXPECT_TRUE(Exists(home + "bin/my_tavagent_status"));
  EXPECT_EQ(settings.m_pstrStatus, home + "bin/tavagent_status_" + std::to_string(::getpid()));
  EXPECT_EQ(settings.m_pstrTAVAgentTouchPath, home + "aproc/shell/4_alive");
  EXPECT_EQ(settings.m_pstrOrvaneTouchPath, home + "../Orvane/aproc/shell/masalive");
  EXPECT_EQ(settings.m_pstrReAgStartPath, home + "aproc/shell/reagstart");
  EXPECT_EQ(settings.m_pstrRstPath, home + "aproc/shell");
  EXPECT_EQ(settings.m_pstrRestart, home + "bin/restartall");
  EXPECT_EQ(settings.m_pstrMasterStart, home);
  EXPECT_EQ(std::string(g_strTAVGatherDir), home + "aproc/shell/");
  EXPECT_EQ(std::string(g_pstrSocketMsgPath), home + "../Orvane/aproc/shell/socket");
  EXPECT_EQ(g_chSocketMode, 'w');
}

TEST_F(AgentTree, LoggerWritesUnderTheLogPathItCreates) {
  // Relative: below the home, created when missing.
  Conf("LOG_MODE=NORMAL\n");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  ASSERT_NE(g_pclVellLog, nullptr);
  EXPECT_NE(ReadFile(home + "log/20231114_TAVAGENT.log").find("LogThreadMode [0]"), std::string::npos);

  // Absolute: used as it stands.
  const std::string abs = tmp.file("elsewhere/logs/");
  tmp.write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + home + "\nLOG_PATH=" + abs + "\nLOG_MODE=NORMAL\n");
  Settings again;
  ASSERT_NE(again.fDMakeConfManager(), nullptr);
  EXPECT_NE(ReadFile(abs + "20231114_TAVAGENT.log").find("LogThreadMode [0]"), std::string::npos);
}

TEST_F(AgentTree, HomeAndLogPathWithoutTrailingSlashJoinWithOne) {
  const std::string bare = home.substr(0, home.size() - 1);  // <tmp>/TAVAgent
  const std::string abs = tmp.file("var/log/orvane");
  tmp.write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + bare + "\nLOG_PATH=" + abs + "\nLOG_MODE=NORMAL\n");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  EXPECT_EQ(settings.m_pstrStatus, home + "bin/tavagent_status_" + std::to_string(::getpid()));
  EXPECT_EQ(settings.m_pstrMasterStart, home);
  EXPECT_EQ(std::string(g_strTAVGatherDir), home + "aproc/shell/");
  EXPECT_NE(ReadFile(abs + "/20231114_TAVAGENT.log").find("LogThreadMode [0]"), std::string::npos);
  EXPECT_FALSE(Exists(abs + "20231114_TAVAGENT.log")) << "the day's file went beside its directory";

  // A relative log path without its "/" lands below the home as well.
  tmp.write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + bare + "\nLOG_PATH=logs\nLOG_MODE=NORMAL\n");
  Settings again;
  ASSERT_NE(again.fDMakeConfManager(), nullptr);
  EXPECT_NE(ReadFile(home + "logs/20231114_TAVAGENT.log").find("LogThreadMode [0]"), std::string::npos);
}

TEST_F(AgentTree, MissingHomeOrLogPathOrFileStopsTheAgentBeforeAnyChange) {
  tmp.write("TAVAgent/bin/tavagent_status_7", "x");
  Conf("", false, true);
  EXPECT_EQ(settings.fDMakeConfManager(), nullptr);
  EXPECT_EQ(settings.fGetPropManager(), nullptr);
  Conf("", true, false);
  EXPECT_EQ(settings.fDMakeConfManager(), nullptr);
  EXPECT_EQ(g_pclVellLog, nullptr);
  EXPECT_TRUE(Exists(home + "bin/tavagent_status_7"));

  Conf("");
  ASSERT_EQ(::unlink(tmp.file("Orvane/conf/ManagerInfo.conf").c_str()), 0);
  EXPECT_EQ(settings.fDMakeConfManager(), nullptr);
}

TEST_F(AgentTree, MasterProcessNameDefaultsToORVANE) {
  Conf("");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  EXPECT_STREQ(settings.m_strOrvaneName, "ORVANE");
  EXPECT_EQ(settings.fSaveOrvaneName(), 0);
  tmp.write("Orvane/conf/MasterAgent.conf", "PROCNAME=ORVANE_T\n");
  EXPECT_NE(settings.fSaveOrvaneName(), 0);
  EXPECT_STREQ(settings.m_strOrvaneName, "ORVANE_T");
}

TEST_F(AgentTree, SchedulerTakesItsKindAndTheMetricHandOff) {
  CCmdScheduler sched;
  g_pclCCmdScheduler = &sched;
  Conf("CMD_SCHEDULE_TYPE=2\nCMD_SCHEDULE_MODE=1\n");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  EXPECT_EQ(sched.fGetCmdSchedulerType(), 2);
  EXPECT_EQ(sched.fGetCmdRunFlag(), 1);
  EXPECT_EQ(g_pfnCmdSave, &fgCmdSchedulerSave);
}

TEST_F(AgentTree, HypervisorCheckRunsOnlyForFlagsOneAndTwo) {
  // The timed runner's stand-in records its call and runs the command; the check script
  // writes its result file.
  Script("utils/ETC/Runto", "#!/bin/sh\necho \"$*\" >> '" + tmp.file("runto.rec") + "'\nshift\nexec \"$@\"\n");
  Script("TAVAgent/bin/shell/LINUX/VMWare_check.sh", "#!/bin/sh\necho 'Esxtop 6.7 found' > ../aproc/shell/VMWare_check.dat\n");
  for (int flag : {0, 3}) {
    Conf("VMWARE_GTR_FLAG=" + std::to_string(flag) + "\n");
    Settings s;
    ASSERT_NE(s.fDMakeConfManager(), nullptr);
    EXPECT_EQ(g_nVMWareFlag, 0) << flag;
  }
  EXPECT_EQ(ReadFile(tmp.file("runto.rec")), "");
  for (int flag : {1, 2}) {
    Conf("VMWARE_GTR_FLAG=" + std::to_string(flag) + "\n");
    Settings s;
    ASSERT_NE(s.fDMakeConfManager(), nullptr);
    EXPECT_EQ(g_nVMWareFlag, 1) << flag;
  }
  EXPECT_EQ(ReadFile(tmp.file("runto.rec")), "5 ./shell/LINUX/VMWare_check.sh\n5 ./shell/LINUX/VMWare_check.sh\n");
  tmp.write("TAVAgent/aproc/shell/VMWare_check.dat", "no hypervisor tool\n");
  Script("TAVAgent/bin/shell/LINUX/VMWare_check.sh", "#!/bin/sh\nexit 0\n");
  Conf("VMWARE_GTR_FLAG=1\n");
  Settings s;
  ASSERT_NE(s.fDMakeConfManager(), nullptr);
  EXPECT_EQ(g_nVMWareFlag, 0);
}

TEST_F(AgentTree, ListKeysKeepWhatFitsAndStartCleared) {
  std::string types;
  for (int i = 0; i < 101; ++i) types += (i > 0 ? "," : "") + std::string("fs") + std::to_string(i);
  std::string keys;
  for (int i = 1; i <= 12; ++i) keys += (i > 1 ? "," : "") + std::string("key") + std::to_string(i);
  Conf("LOG_MODE=ERROR\nDROP_CHECK_TIME=4\nDROP_EXECUTE_CHECK=1\nEXCLUDE_FILESYSTEM_TYPE=" + types +
       "\nINCLUDE_FILESYSTEM_NAME=/,/home,,/var\n" +
       "EXCEPT_CONNECTION_CHK_MANAGER_KEY=" + keys + "\nTOT_EXCLUDE_FS_TYPE=" + std::string(40, 't') + "\n");
  ASSERT_NE(settings.fDMakeConfManager(), nullptr);
  ASSERT_EQ(settings.fReadListKeys(), 1);
  EXPECT_EQ(g_nPacketDropChkTime, 4);
  EXPECT_EQ(g_nPacketDropFlag, 1);
  EXPECT_EQ(g_nExcludeFilesystemCnt, 100);
  EXPECT_STREQ(g_strExcludeFilesystem[99], "fs99");
  EXPECT_EQ(g_nIncludeFilesystemCnt, 3);
  EXPECT_STREQ(g_strIncludeFilesystem[2], "/var");
  EXPECT_EQ(g_nPLUManagerCnt, 10);
  EXPECT_STREQ(g_strPLUManagerKey[9], "key10");
  EXPECT_EQ(g_nTotExcludeFilesystemCnt, 1);
  EXPECT_EQ(std::string(g_strTotExcludeFilesystem[0]), std::string(31, 't'));
  EXPECT_NE(ReadFile(home + "log/20231114_TAVAGENT.log").find("filesystem type list count > 100"), std::string::npos);

  Conf("");
  Settings again;
  ASSERT_NE(again.fDMakeConfManager(), nullptr);
  ASSERT_EQ(again.fReadListKeys(), 1);
  EXPECT_EQ(g_nPacketDropChkTime, 10);
  EXPECT_EQ(g_nPacketDropFlag, 0);
  EXPECT_EQ(g_nExcludeFilesystemCnt, 0);
  EXPECT_EQ(g_nPLUManagerCnt, 0);
  EXPECT_STREQ(g_strPLUManagerKey[0], "");
}

}  // namespace
