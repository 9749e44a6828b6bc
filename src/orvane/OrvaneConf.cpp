// The master agent's settings table and its loader.
#include "orvane/OrvaneConf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/CConfManager.h"
#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "messaging/QapSettings.h"
#include "messaging/SocketSettings.h"
#include "metrics/MetricGlobals.h"
#include "unit/CTCPManagerUnit.h"

namespace {

using C = ST_ORVANE_CONF;
constexpr long kMin = LONG_MIN;
constexpr long kMax = LONG_MAX;

// A number without limits.
constexpr ST_CONF_KEY Num(const char* key, const char* def, int C::*field, const char* alt = nullptr) {
  return {key, def, D_CONF_NUMBER, kMin, 0, kMax, 0, field, nullptr, nullptr, alt};
}
// A number with a lower and an upper limit, each with the value it gives when crossed.
constexpr ST_CONF_KEY Range(const char* key, const char* def, int C::*field, long lo, int loValue, long hi,
                            int hiValue) {
  return {key, def, D_CONF_NUMBER, lo, loValue, hi, hiValue, field, nullptr, nullptr, nullptr};
}
constexpr ST_CONF_KEY Flag(const char* key, int C::*field) {
  return {key, nullptr, D_CONF_TRUE, kMin, 0, kMax, 0, field, nullptr, nullptr, nullptr};
}
constexpr ST_CONF_KEY Text(const char* key, const char* def, std::string C::*field, int C::*has = nullptr,
                           long minLen = 0, long maxLen = kMax) {
  return {key, def, D_CONF_TEXT, minLen, 0, maxLen, 0, nullptr, field, has, nullptr};
}

}  // namespace

const ST_CONF_KEY g_stOrvaneConfKeys[] = {
    Text("MASTER_AGENT_HOME_PATH", nullptr, &C::m_strHomePath, &C::m_nHasHomePath),
    Text("MASTER_AGENT_KEY", nullptr, &C::m_strAgentKey, nullptr, 0, 255),
    Text("LOOPBACK_IP", "127.0.0.1", &C::m_strLoopBackIP),
    Text("LOG_PATH", nullptr, &C::m_strLogPath, &C::m_nHasLogPath),
    Num("CMD_SCHEDULE_MODE", "0", &C::m_nCmdScheduleMode),
    Num("CMD_SCHEDULE_TYPE", "0", &C::m_nCmdScheduleType),
    Range("LOG_VALIDDAY", "7", &C::m_nLogValidDay, 1, 7, 1000, 1000),
    Num("CHECK_INTERVAL", "-1", &C::m_nCheckInterval),
    Num("LOG_SIZE", "100", &C::m_nLogSize),
    Num("LOG_SIZETYPE", "1", &C::m_nLogSizeType),
    Num("LOG_THREAD", "1", &C::m_nLogThread),
    Num("LOG_COMPRESS", "1", &C::m_nLogCompress),
    Num("LOG_WRITE_THREAD", "0", &C::m_nLogWriteThread),
    Text("LOG_MODE", nullptr, &C::m_strLogMode, &C::m_nHasLogMode),
    {"PRINT", nullptr, D_CONF_PRINT, kMin, 0, kMax, 0, &C::m_nPrint, nullptr, nullptr, nullptr},
    Num("SOCKET_LOW_SBUF_SIZE", "10240", &C::m_nLowSendBufSize),
    Num("SOCKET_LOW_RBUF_SIZE", "10240", &C::m_nLowRcvBufSize),
    Num("SOCKET_SEND_MAX_SIZE", "102400", &C::m_nSendMaxBytes),
    Num("SOCKET_RECV_BUF_SIZE", "102400", &C::m_nRcvMaxBytes, "SOCKET_RECV_MAX_SIZE"),
    Num("SOCKET_SEND_TRY_COUNT", "20", &C::m_nSendTryCount),
    Num("SOCKET_FILE_SEND_SIZE", "10240", &C::m_nSocketFileSendSize),
    Num("SOCKET_IPV6_FLAG", "0", &C::m_nIPv6Flag),
    Text("ALIVE_CHECK_TIME", "86400", &C::m_strAliveCheckTime),
    Text("CONNECT_TRY_TIME", "30", &C::m_strConnectTryTime),
    Text("AUTO_UPDATE_TIME", "18000", &C::m_strAutoUpdateTime, &C::m_nHasAutoUpdateTime, 0, 255),
    Flag("CHANGE_IP_UPDATE_FLAG", &C::m_nChangeIpUpdateFlag),
    Flag("EVENT_BUF_FLAG", &C::m_nEventBufFlag),
    Range("EVENT_BUF_STIME", "600", &C::m_nEventBufSTime, 5, 600, 36000, 600),
    Num("EVENT_BUF_SIZE", "10", &C::m_nEventBufSize),
    Range("MODULE_AGENT_SESSION_CHECK_CNT", "60", &C::m_nModuleAgentSessionCheckCnt, 6, 6, kMax, 0),
    Range("TAV_GATHER_CLASS_CHECK_CNT", "70", &C::m_nTavGatherClassCheckCnt, 6, 70, kMax, 0),
    Range("TAV_WATCH_CLASS_LEVEL", "1", &C::m_nTavWatchClassLevel, kMin, 0, 5, 1),
    Num("HOSTNAME_CONFIG", "0", &C::m_nHostNameConfig),
    Num("CHECK_AGENT_PS_CMD", "0", &C::m_nCheckAgentPsCmd),
    Num("CHECK_PS_INTERVAL", "3", &C::m_nCheckPSInterval),
    Num("CHECK_AGENT_EVSEND_LEVEL", "0", &C::m_nCheckAgentEvsendLevel),
    Text("CHECK_PS_EVSEND_MESSAGE", "gather_delay_occurs", &C::m_strCheckPsEvsendMessage, nullptr, 2, 127),
    Num("CPU_STR_GATHER", "0", &C::m_nCpuStrGather),
    Num("PACKET_ENCRYPTION_MODE", "0", &C::m_nPacketEncMode),
    Num("CONN_MANAGER_REQ_INTERVAL", "60", &C::m_nConnManagerReqInterval),
    Num("MANAGER_LIST_REQ_INTERVAL", "3600", &C::m_nManagerListReqInterval),
    Num("ALIVE_CHECK_MAX_COUNT", "3", &C::m_nAliveCheckMaxCount),
    Num("SERVER_HEALTH_NOBUFFER_KSIZE", "1000", &C::m_nServerHealthNobufferKsize),
    Num("MAX_JOB_COUNT", "100", &C::m_nMaxJobCount),
    Text("SETENV_LANG", "NULL", &C::m_strSetenvLang),
    Num("SOCKET_ALARM_TIME", "5", &C::m_nSocketAlarmTime),
    Num("DEFAULT_LOCALE_INFO", "79", &C::m_nDefaultLocale),
    Text("VAGENT_TYPE", nullptr, &C::m_strVAgentType, &C::m_nHasVAgentType),
};
const int g_nOrvaneConfKeyCount = static_cast<int>(sizeof(g_stOrvaneConfKeys) / sizeof(g_stOrvaneConfKeys[0]));

int fgConfNumber(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

namespace {

void fLoadKey(CConfManager* conf, const ST_CONF_KEY& k, ST_ORVANE_CONF* out) {
  const char* value = conf != nullptr ? conf->fGetOpt(k.m_pstrKey) : nullptr;
  if (value == nullptr && k.m_pstrAlt != nullptr && conf != nullptr) value = conf->fGetOpt(k.m_pstrAlt);
  if (k.m_pnHas != nullptr) out->*k.m_pnHas = value != nullptr ? 1 : 0;

  switch (k.m_nRule) {
    case D_CONF_NUMBER: {
      const long v = fgConfNumber(value != nullptr ? value : k.m_pstrDefault);
      int n = static_cast<int>(v);
      if (v < k.m_lLo) n = k.m_nLoValue;
      if (v > k.m_lHi) n = k.m_nHiValue;
      out->*k.m_pnNumber = n;
      break;
    }
    case D_CONF_TRUE:
      out->*k.m_pnNumber = (value != nullptr && std::strcmp(value, "TRUE") == 0) ? 1 : 0;
      break;
    case D_CONF_PRINT:
      out->*k.m_pnNumber = value == nullptr ? 0 : (std::strcmp(value, "ON") == 0 ? 1 : -1);
      break;
    case D_CONF_TEXT: {
      std::string text = value != nullptr ? value : (k.m_pstrDefault != nullptr ? k.m_pstrDefault : "");
      if (static_cast<long>(text.size()) < k.m_lLo) text = k.m_pstrDefault != nullptr ? k.m_pstrDefault : "";
      if (static_cast<long>(text.size()) > k.m_lHi) text.resize(static_cast<size_t>(k.m_lHi));
      out->*k.m_pstrText = text;
      break;
    }
    default:
      break;
  }
}

}  // namespace

int fgLoadOrvaneConf(CConfManager* conf, ST_ORVANE_CONF* out) {
  if (out == nullptr) return 1;
  for (int i = 0; i < g_nOrvaneConfKeyCount; ++i) fLoadKey(conf, g_stOrvaneConfKeys[i], out);
  // Paths under the home are joined to it with exactly one "/", whether the setting ends with
  // one or not.
  if (out->m_nHasHomePath != 0) out->m_strHomePath = fgDirPrefix(out->m_strHomePath.c_str());
  // The update interval of the main loop is the schedule's leading number ("01:00,13:00"
  // gives 1); without the key it is 7200 although the schedule text defaults to "18000".
  out->m_nRenewerInterval = out->m_nHasAutoUpdateTime != 0 ? fgConfNumber(out->m_strAutoUpdateTime.c_str()) : 7200;
  return 1;
}

void fgApplyOrvaneConf(const ST_ORVANE_CONF& conf) {
  g_nLowSendBufSize = conf.m_nLowSendBufSize;
  g_nLowRcvBufSize = conf.m_nLowRcvBufSize;
  g_nSendMaxBytes = conf.m_nSendMaxBytes;
  g_nRcvMaxBytes = conf.m_nRcvMaxBytes;
  g_nSendTryCount = conf.m_nSendTryCount;
  g_nSocketFileSendSize = conf.m_nSocketFileSendSize;
  g_nIPv6Flag = conf.m_nIPv6Flag;
  g_nSocketAlarmTime = conf.m_nSocketAlarmTime;
  g_nPacketEncMode = conf.m_nPacketEncMode;
  g_nDefaultLocale = conf.m_nDefaultLocale;
  g_nCpuStrType = conf.m_nCpuStrGather;
  g_nAliveCheckMaxCount = conf.m_nAliveCheckMaxCount;
  if (conf.m_nPrint >= 0) g_nPrint = conf.m_nPrint;
  if (g_pclCCmdScheduler != nullptr) {
    g_pclCCmdScheduler->fSetCmdRunFlag(conf.m_nCmdScheduleMode);
    g_pclCCmdScheduler->fSetCmdSchedulerType(conf.m_nCmdScheduleType);
    g_pfnCmdSave = fgCmdSchedulerSave;
  }
}
