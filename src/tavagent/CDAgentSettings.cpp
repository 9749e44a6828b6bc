// The monitoring agent's settings: registry of its configuration files, one declarative table
// of the keys of TAVAgent.conf read in one loop, then the loader's ordered steps (status-file
// clean-up, derived paths, command scheduler, logger, hypervisor check), and the list keys.
#include "tavagent/CDAgentSettings.h"

#include <dirent.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/CVellLog.h"
#include "common/CommonUtil.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"
#include "common/BufFile.h"
#include "labors/filemon/ColumnLogSettings.h"
#include "messaging/CRSocket.h"
#include "messaging/QapSettings.h"
#include "messaging/SocketSettings.h"
#include "metrics/MetricGlobals.h"
#include "tavagent/TAVGlobals.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/UnitFlags.h"

extern char** environ;

namespace {

// One key of TAVAgent.conf: where its value goes, its default, and the rule that turns the
// text into the value. Exactly one target is set.
struct SettingRow {
  const char* key;
  int* num = nullptr;                // a number (base 10 from the start; no digits give 0)
  char* text = nullptr;              // a text cut to textSize - 1 characters
  size_t textSize = 0;
  std::string* str = nullptr;        // a text of any length
  bool* present = nullptr;           // set to whether the key (or its fallback) exists
  int numDefault = 0;
  const char* textDefault = "";
  const char* fallbackKey = nullptr;  // read in place of an absent key
  // Number rules: below lo gives loGives, above hi gives hiGives.
  long lo = LONG_MIN, loGives = 0, hi = LONG_MAX, hiGives = 0;
  // Word rule: exactly word gives ifWord, any other value otherwise.
  const char* word = nullptr;
  int ifWord = 0, otherwise = 0;
  // Text rule: shorter than minLen gives shortGives.
  size_t minLen = 0;
  const char* shortGives = nullptr;
};

SettingRow Num(const char* key, int* target, int def) {
  SettingRow r{key};
  r.num = target;
  r.numDefault = def;
  return r;
}
SettingRow NumOr(const char* key, const char* fallback, int* target, int def) {
  SettingRow r = Num(key, target, def);
  r.fallbackKey = fallback;
  return r;
}
// Below lo gives loGives, above hi gives hiGives.
SettingRow Clamp(const char* key, int* target, int def, long lo, long loGives, long hi, long hiGives) {
  SettingRow r = Num(key, target, def);
  r.lo = lo;
  r.loGives = loGives;
  r.hi = hi;
  r.hiGives = hiGives;
  return r;
}
SettingRow AtLeast(const char* key, int* target, int def, long lo, long loGives) {
  return Clamp(key, target, def, lo, loGives, LONG_MAX, 0);
}
SettingRow AtMost(const char* key, int* target, int def, long hi, long hiGives) {
  return Clamp(key, target, def, LONG_MIN, 0, hi, hiGives);
}
// Values other than 0 and 1 give 0.
SettingRow Bit(const char* key, int* target) { return Clamp(key, target, 0, 0, 0, 1, 0); }
SettingRow Word(const char* key, int* target, int def, const char* word, int ifWord, int otherwise) {
  SettingRow r = Num(key, target, def);
  r.word = word;
  r.ifWord = ifWord;
  r.otherwise = otherwise;
  return r;
}
SettingRow Text(const char* key, char* target, size_t size, const char* def) {
  SettingRow r{key};
  r.text = target;
  r.textSize = size;
  r.textDefault = def;
  return r;
}
SettingRow TextMin(const char* key, char* target, size_t size, const char* def, size_t minLen, const char* shortGives) {
  SettingRow r = Text(key, target, size, def);
  r.minLen = minLen;
  r.shortGives = shortGives;
  return r;
}
SettingRow Str(const char* key, std::string* target, const char* def, bool* present = nullptr) {
  SettingRow r{key};
  r.str = target;
  r.textDefault = def;
  r.present = present;
  return r;
}

int ParseNumber(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  return static_cast<int>(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
}

// Reads one row: the key's value, its fallback's, or the default, through the row's rule.
void ReadRow(CConfManager* conf, const SettingRow& r) {
  const char* value = conf->fGetOpt(r.key);
  if (value == nullptr && r.fallbackKey != nullptr) value = conf->fGetOpt(r.fallbackKey);
  if (r.present != nullptr) *r.present = value != nullptr;
  if (r.num != nullptr) {
    long v = r.numDefault;
    if (value != nullptr) v = r.word != nullptr ? (std::strcmp(value, r.word) == 0 ? r.ifWord : r.otherwise) : ParseNumber(value);
    if (v < r.lo) v = r.loGives;
    if (v > r.hi) v = r.hiGives;
    *r.num = static_cast<int>(v);
    return;
  }
  const char* text = value != nullptr ? value : r.textDefault;
  if (r.shortGives != nullptr && std::strlen(text) < r.minLen) text = r.shortGives;
  if (r.text != nullptr) {
    std::snprintf(r.text, r.textSize, "%s", text);
  } else if (r.str != nullptr) {
    *r.str = text;
  }
}

// Splits a comma list into a table of entries (each cut to its field), after clearing it. The
// entries past the table's end are left out; overflowText is logged when there were any.
template <size_t N, size_t L>
void ReadList(CConfManager* conf, const char* key, char (&table)[N][L], int* count, const char* overflowText) {
  std::memset(table, 0, sizeof(table));
  *count = 0;
  const char* value = conf->fGetOpt(key);
  if (value == nullptr) return;
  const char* p = value;
  while (*p != '\0') {
    const char* end = std::strchr(p, ',');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > 0) {
      if (static_cast<size_t>(*count) >= N) {
        if (overflowText != nullptr) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "%s", overflowText);
        return;
      }
      std::snprintf(table[*count], L, "%.*s", static_cast<int>(len), p);
      ++*count;
    }
    if (end == nullptr) break;
    p = end + 1;
  }
}

}  // namespace

CDAgentSettings::CDAgentSettings() { std::snprintf(m_strOrvaneName, sizeof(m_strOrvaneName), "%s", "ORVANE"); }

CDAgentSettings::~CDAgentSettings() { delete m_pclPropManager; }

CConfManager* CDAgentSettings::fConf(const char* name) {
  return m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager(name) : nullptr;
}

CPropManager* CDAgentSettings::fDMakeConfManager() {
  char cwd[1024];
  if (::getcwd(cwd, sizeof(cwd)) == nullptr) return nullptr;
  auto* registry = new CPropManager();
  struct File {
    const char* name;
    const char* dir;
  };
  const File files[] = {{"TAVAgent.conf", "%s/../conf/%s"},
                        {"MasterAgent.conf", "%s/../../Orvane/conf/%s"},
                        {"ManagerInfo.conf", "%s/../../Orvane/conf/%s"}};
  for (const File& f : files) {
    char path[2048];
    std::snprintf(path, sizeof(path), f.dir, cwd, f.name);
    auto* conf = new CConfManager();
    if (conf->fFileInfoSet(path, nullptr) != 1) {
      delete conf;
      delete registry;
      return nullptr;
    }
    if (registry->fAddConfManager(f.name, conf) < 1) {
      delete conf;
      delete registry;
      return nullptr;
    }
  }
  delete m_pclPropManager;
  m_pclPropManager = registry;
  // The agent can't run without its status file and log directory: without the keys that
  // place them no registry is handed back, so the agent does not start.
  if (fMakeVellLog() != 1) {
    std::fprintf(stderr, "TAVAgent.conf: TAV_AGENT_HOME_PATH and LOG_PATH are required\n");
    delete m_pclPropManager;
    m_pclPropManager = nullptr;
    return nullptr;
  }
  fSaveOrvaneName();
  return m_pclPropManager;
}

int CDAgentSettings::fMakeVellLog() {
  CConfManager* conf = fConf("TAVAgent.conf");
  if (conf == nullptr) return 0;
  const char* homeValue = conf->fGetOpt("TAV_AGENT_HOME_PATH");
  if (homeValue == nullptr || conf->fGetOpt("LOG_PATH") == nullptr) return 0;
  // Paths under the home are joined to it with exactly one "/", whether the setting ends with
  // one or not.
  const std::string home = fgDirPrefix(homeValue);

  const SettingRow rows[] = {
      // The agent core.
      Str("INV_GATHER_TIME", &m_pstrInvGatherTime, "24"),
      Num("CHECK_INTERVAL", &m_nCheckInterval, -1),
      Num("CHECK_AGENT_PS_CMD", &g_nCheckAgentPsCmd, 0),
      Num("CHECK_PS_INTERVAL", &g_nCheckPSInterval, 3),
      Num("UDP_BIND_CHECK", &m_nCheckUDPBind, 1),
      Word("PRINT", &g_nPrint, 0, "ON", 1, 0),
      Text("SETENV_LANG", g_strSetEnvLang, sizeof(g_strSetEnvLang), "NULL"),
      Num("CPU_STR_GATHER", &g_nCpuStrType, 0),
      Num("CMD_SCHEDULE_MODE", &m_nCmdScheduleMode, 0),
      Num("CMD_SCHEDULE_TYPE", &m_nCmdScheduleType, 0),
      Num("MIN_TAV_INTERVAL", &g_nMinTavInterval, 10),
      Num("CLUSTER_GATHER_INTERVAL", &g_nClusterGatherInterval, 300),
      Num("OS_TAV_GATHER_INTERVAL", &g_nOS_TAV_Gather_Interval, 300),
      Num("DISK_STR_GATHER", &g_nDiskStrType, 0),
      Num("TAV_THREAD_HANG_CHECK_TIME", &g_nTavThreadHangChkTime, 0),
      // The logger.
      Str("LOG_PATH", &m_strLogPath, ""),
      Clamp("LOG_VALIDDAY", &m_nLogValidDay, 7, 1, 7, 1000, 1000),
      Num("LOG_SIZE", &m_nLogSize, 100),
      Num("LOG_SIZETYPE", &m_nLogSizeType, 1),
      Num("LOG_THREAD", &m_nLogThread, 1),
      Num("LOG_COMPRESS", &m_nLogCompress, 1),
      Num("LOG_WRITE_THREAD", &m_nLogWriteThread, 0),
      Str("LOG_MODE", &m_strLogMode, "", &m_bLogMode),
      // Transport, message codec and push channel.
      Num("SOCKET_LOW_SBUF_SIZE", &g_nLowSendBufSize, 10240),
      Num("SOCKET_LOW_RBUF_SIZE", &g_nLowRcvBufSize, 10240),
      Num("SOCKET_SEND_MAX_SIZE", &g_nSendMaxBytes, 102400),
      NumOr("SOCKET_RECV_BUF_SIZE", "SOCKET_RECV_MAX_SIZE", &g_nRcvMaxBytes, 102400),
      Num("SOCKET_SEND_TRY_COUNT", &g_nSendTryCount, 20),
      Num("SOCKET_FILE_SEND_SIZE", &g_nSocketFileSendSize, 10240),
      Num("SOCKET_IPV6_FLAG", &g_nIPv6Flag, 0),
      Num("SOCKET_ALARM_TIME", &g_nSocketAlarmTime, 5),
      Num("PACKET_ENCRYPTION_MODE", &g_nPacketEncMode, 0),
      Num("DEFAULT_LOCALE_INFO", &g_nDefaultLocale, 79),
      Num("UDP_SEND_MAX_SIZE", &g_nUdpSendMaxBytes, 102400),
      Num("UDP_RECV_MAX_SIZE", &g_nUdpRcvMaxBytes, 102400),
      Num("UDP_SOCKET_SEND_TRY_COUNT", &g_nUdpSendTryCount, 1000),
      Num("PUSH_MAX_QUEUE_CNT", &g_nPushQueueMaxCnt, 100),
      Num("PUSH_ON_FLAG", &g_nPushOnFlag, 1),
      // Labors and metric readers.
      Num("INV_GTR_TIMEOUT", &g_nRuntoTimeOut, 10),
      Word("GTR_NFS_FLAG", &g_nNFS_GatherFlag, 0, "ON", 1, 0),
      Num("GTR_DISK_MAX_FLAG", &g_nDiskMaxGatherCnt, 20),
      Word("CPU_USED_INCLUSIVE_WIO", &g_nCpuUsedInWIO, 1, "TRUE", 1, 0),
      Bit("PROJECT_NAME", &g_nProjectName),
      Bit("LINUX_PROCESS_TYPE", &g_nGetProcessType),
      Bit("LINUX_PROCESS_JAVA_TYPE", &g_nGetProcessJAVA),
      Num("VMWARE_GTR_FLAG", &g_nVMWareGtrFlag, 0),
      AtLeast("VMWARE_GTR_INTERVAL", &g_nVMWareGtrInterval, 30, 10, 30),
      Num("ADD_PROCESS_EXECED_NAME", &g_nExecedFileNameFlag, 0),
      Num("UPTIME_GTR_FLAG", &g_nUptimeGatherFlag, 0),
      Word("FILESYSTEM_THREAD_GATHER", &g_nFileSystemThRunMode, 1, "FALSE", 0, 1),
      AtLeast("FILESYSTEM_BLOCK_TIMEOUT", &g_nFileSystemBlockEventSendTime, 600, 600, 600),
      Num("DSK_CDROM_GATHER_FLAG", &g_nDskCdromGatherFlag, 0),
      Num("HOSTNAME_CONFIG", &g_nHostNameConfigFlag, 0),
      Num("NFS_STATUS_CHECK_FLAG", &g_nNfsStatusCheckFlag, 0),
      Num("FS_FREE_USED_FLAG", &g_nFsFreeUsedFlag, 0),
      Num("LINUX_BANDWIDTH_FLAG", &g_nLinuxBandwidthFlag, 1),
      Num("PROC_EXTEND_FLAG", &g_nProcExtendFlag, 0),
      Num("VARKE_PERF", &g_nVarkeFlag, 0),
      Num("FILESYSTEM_STR_GATHER", &g_nFilesystemStrType, 0),
      Num("INTERFACE_STR_GATHER", &g_nInterfaceStrType, 0),
      Num("DISK_GATHER_WAIT_FLAG", &g_nDiskWaitFlag, 0),
      Num("NETWORK_EXT_GATHER", &g_nNetworkExtGather, 0),
      Num("RUL6_CPU_REALTIME_FLAG", &g_nRUL6CPURealTimeFlag, 0),
      Num("PROCESS_WAIT_COUNT", &g_nProcSleepCnt, 1000),
      Num("VAGENT_TYPE", &g_nVAGENT_type, 0),
      Num("INCLUDE_FILESYSTEM_TOK_CNT", &g_nFSTokenCount, 0),
      Num("LINUX_CHRONYC_EXE", &g_nChronycExeMode, 1),
      Word("AGENT_FILTERING_FLAG", &g_nFilteringFlag, 0, "TRUE", 1, 0),
      AtMost("AGENT_FILTERING_INTERVAL", &g_nFilteringInterval, 30, 300, 300),
      Num("LOGTHREAD", &g_nLogThread, 0),
      Num("UTF8_LOGMONITOR_ON", &g_nUtf8LogMonitorOn, 0),
      Text("ICONV_TOCODE", g_strIconvToCode, sizeof(g_strIconvToCode), "EUC-KR"),
      Text("ICONV_FROMCODE", g_strIconvFromCode, sizeof(g_strIconvFromCode), "UTF8"),
      Text("LINUX_WTMP_PATH", g_strLinuxWtmpPath, sizeof(g_strLinuxWtmpPath), "NULL"),
      Num("LOGMONITOR_WAIT_COUNT", &g_nLogMonitorWaitCount, 1000),
      Num("LOGMONITOR_DATE_CMD_FLAG", &g_nLogMonitorDateCmdFlag, 0),
      Num("SYSLOG_NAME_NOPATH_FLAG", &g_nSyslogNameNoPathFlag, 0),
      Num("THREAD_CHECK_WAIT_TIME", &g_nThreadCheckWaitTime, 180),
      Num("LOG_SETVB_WAIT_CNT", &g_nLogSetVbWaitCnt, 100),
      Num("LOG_ENCODE_QAP_FLAG", &g_nLogEncodeQapFlag, 0),
      Num("LOG_TH_MAX_CNT", &g_nLogThMaxCnt, 1),
      Num("LOGMONITOR_CHECK_NEWFILE", &g_nLogMonitorCheckNewFile, 0),
      Num("LOGREAD_MAXBUF", &g_nLogReadMaxBuf, 131072),
      Num("LOGMONITOR_OLDFILE_TIMEDIFF", &g_nLogMonitorOldFileTimeDiff, 300000),
      Num("LOGMONITOR_OLDFILE_OFFSETDIFF", &g_nLogMonitorOldFileOffsetDiff, 3000000),
      Num("LOGMONITOR_EVENT_LIMITFILESIZE", &g_nLogMonitorEventLimitFileSize, 100000),
      Num("LOGMONITOR_DEL_LIMITTIME", &g_nLogMonitorDelLimitTime, 1000000),
      Num("LOGMONITOR_RESTART_EVENT_SAVE_FLAG", &g_nLogMonitorRestartEventSaveFlag, -1),
      Num("LOGMONITOR_GATHERMODE", &g_nLogMonitorGatherMode, -1),
      TextMin("SERVICE_LOG_WAITTIME", g_strServiceLogWaitTime, sizeof(g_strServiceLogWaitTime), "5000000", 3, "500000"),
      Num("FILEMONITOR_MD5_GATHER", &g_nFileMonitorMd5Gather, 0),
      Num("CONNECT_LABOR_WAIT_TIME", &g_nConnectLaborWaitTime, 5),
      Num("QOD_JOB_MAX_COUNT", &g_nQodJobMaxCount, 20),
      Num("QOD_LOG_SLEEP_COUNT", &g_nQodLogSleepCount, 2000),
      Num("QOD_FORMAT_SEQ", &g_nQodFormatSeq, 10),
      Num("MAX_PING_TH_COUNT", &g_nMaxPingThCount, 100),
      Num("NETSTAT_GATHER_WAIT_FLAG", &g_nNetstatGatherWaitFlag, 500),
      Num("NETSTAT_GATHER_API", &g_nNetstatGatherApi, 0),
      Num("CMD_MAX_JOB_COUNT", &g_nCmdMaxJobCount, 20),
      Num("DATABUFFER_CONFIG", &g_nDataBufferConfig, 0),
      Num("DATABUFFER_SAVE_MAX_SIZE", &g_nDataBufferSaveMaxSize, 1),
      Num("DATABUFFER_FILEREAD_SIZE", &g_nDataBufferFileReadSize, 1000),
      Num("DATABUFFER_SETVB_CNT", &g_nDataBufferSetVbCnt, 10),
      Num("DATABUFFER_VALID_DAY", &g_nDataBufferValidDay, 1),
      Num("MAX_FILETRANSFER_COUNT", &g_nMaxFileTransferCount, 10),
  };
  for (const SettingRow& r : rows) ReadRow(conf, r);

  // Ordered steps: a new agent stops an older one by removing its status files.
  fRemoveStatusFiles(home);
  m_pstrStatus = home + "bin/tavagent_status_" + std::to_string(::getpid());
  m_pstrTAVAgentTouchPath = home + "aproc/shell/4_alive";
  m_pstrOrvaneTouchPath = home + "../Orvane/aproc/shell/masalive";
  m_pstrReAgStartPath = home + "aproc/shell/reagstart";
  m_pstrRstPath = home + "aproc/shell";
  m_pstrRestart = home + "bin/restartall";
  m_pstrMasterStart = home;
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%saproc/shell/", home.c_str());
  std::snprintf(g_pstrSocketMsgPath, sizeof(g_pstrSocketMsgPath), "%s../Orvane/aproc/shell/socket", home.c_str());
  g_chSocketMode = 'w';

  if (g_pclCCmdScheduler != nullptr) {
    g_pclCCmdScheduler->fSetCmdRunFlag(m_nCmdScheduleMode);
    g_pclCCmdScheduler->fSetCmdSchedulerType(m_nCmdScheduleType);
    // Background inventory runs of the metric readers go through the scheduler.
    g_pfnCmdSave = fgCmdSchedulerSave;
  }
  fMakeLogger(home);
  g_nVMWareFlag = 0;
  if (g_nVMWareGtrFlag == 1 || g_nVMWareGtrFlag == 2) fVMWareCheck();
  return 1;
}

// Removes every "tavagent_status*" file of <home>bin, also those of another agent process.
void CDAgentSettings::fRemoveStatusFiles(const std::string& home) {
  const std::string bin = home + "bin";
  DIR* dir = ::opendir(bin.c_str());
  if (dir == nullptr) return;
  while (struct dirent* ent = ::readdir(dir)) {
    if (::fnmatch("tavagent_status*", ent->d_name, 0) == 0) ::unlinkat(::dirfd(dir), ent->d_name, 0);
  }
  ::closedir(dir);
}

void CDAgentSettings::fMakeLogger(const std::string& home) {
  const std::string dir = (!m_strLogPath.empty() && m_strLogPath[0] == '/') ? m_strLogPath : home + m_strLogPath;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) fgMakeDirectory(dir.c_str());
  delete g_pclVellLog;
  g_pclVellLog = nullptr;
  auto* log = new CVellLog(1, "TAVAGENT", m_nLogValidDay, m_nLogWriteThread == 1 ? 1 : 0);
  log->fSetLogPath(dir.c_str());
  CVellLog::fSetLogModeBit(m_bLogMode ? m_strLogMode.c_str() : nullptr);
  log->fSetLogSize(m_nLogSize, m_nLogSizeType);
  log->fSetThreadChk(m_nLogThread);
  log->fSetLogCompress(m_nLogCompress);
  g_pclVellLog = log;
  ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "LogThreadMode [%d]", m_nLogWriteThread);
}

// Runs the hypervisor check under the timed runner (no shell between) and reads the first
// line of its result file.
void CDAgentSettings::fVMWareCheck() {
  const char* argv[] = {"../../utils/ETC/Runto", "5", "./shell/LINUX/VMWare_check.sh", nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  FILE* f = std::fopen("../aproc/shell/VMWare_check.dat", "re");
  if (f == nullptr) return;
  char line[512];
  if (std::fgets(line, sizeof(line), f) != nullptr && std::strstr(line, "Esxtop") != nullptr) g_nVMWareFlag = 1;
  std::fclose(f);
}

int CDAgentSettings::fSaveOrvaneName() {
  CConfManager* conf = fConf("MasterAgent.conf");
  const char* name = nullptr;
  if (conf != nullptr) {
    conf->fReFresh();
    name = conf->fGetOpt("PROCNAME");
  }
  std::snprintf(m_strOrvaneName, sizeof(m_strOrvaneName), "%s", name != nullptr ? name : "ORVANE");
  return name != nullptr ? 1 : 0;
}

int CDAgentSettings::fReadListKeys() {
  CConfManager* conf = fConf("TAVAgent.conf");
  if (conf == nullptr) return 0;
  const SettingRow drop[] = {Num("DROP_CHECK_TIME", &g_nPacketDropChkTime, 10),
                             Num("DROP_EXECUTE_CHECK", &g_nPacketDropFlag, 0)};
  for (const SettingRow& r : drop) ReadRow(conf, r);
  ReadList(conf, "EXCLUDE_FILESYSTEM_TYPE", g_strExcludeFilesystem, &g_nExcludeFilesystemCnt,
           "filesystem type list count > 100");
  ReadList(conf, "INCLUDE_FILESYSTEM_NAME", g_strIncludeFilesystem, &g_nIncludeFilesystemCnt,
           "filesystem include type list count > 100");
  ReadList(conf, "TOT_EXCLUDE_FS_TYPE", g_strTotExcludeFilesystem, &g_nTotExcludeFilesystemCnt,
           "total filesystem type list count > 100");
  ReadList(conf, "EXCEPT_CONNECTION_CHK_MANAGER_KEY", g_strPLUManagerKey, &g_nPLUManagerCnt, nullptr);
  return 1;
}
