// The master agent's settings from MasterAgent.conf: one table that names every key read at
// the start of a run with its default, its rule and the field it fills, and the step that
// hands the process-wide ones to the libraries that read them.
#pragma once

#include <string>

class CConfManager;

// The settings of one run. Filled by fgLoadOrvaneConf on the main thread before any unit
// starts a thread; read-only afterwards.
struct ST_ORVANE_CONF {
  std::string m_strHomePath;          // MASTER_AGENT_HOME_PATH (required, ends with "/")
  int m_nHasHomePath = 0;             // 1 when the key was present
  std::string m_strAgentKey;          // MASTER_AGENT_KEY (never logged)
  std::string m_strLoopBackIP;        // LOOPBACK_IP
  std::string m_strLogPath;           // LOG_PATH
  int m_nHasLogPath = 0;
  int m_nCmdScheduleMode = 0;         // CMD_SCHEDULE_MODE
  int m_nCmdScheduleType = 0;         // CMD_SCHEDULE_TYPE
  int m_nLogValidDay = 7;             // LOG_VALIDDAY (1 to 1000)
  int m_nCheckInterval = -1;          // CHECK_INTERVAL
  int m_nLogSize = 100;               // LOG_SIZE
  int m_nLogSizeType = 1;             // LOG_SIZETYPE
  int m_nLogThread = 1;               // LOG_THREAD
  int m_nLogCompress = 1;             // LOG_COMPRESS
  int m_nLogWriteThread = 0;          // LOG_WRITE_THREAD
  std::string m_strLogMode;           // LOG_MODE
  int m_nHasLogMode = 0;
  int m_nPrint = 0;                   // PRINT: 1 "ON", 0 missing, -1 another value (unchanged)
  int m_nLowSendBufSize = 10240;      // SOCKET_LOW_SBUF_SIZE
  int m_nLowRcvBufSize = 10240;       // SOCKET_LOW_RBUF_SIZE
  int m_nSendMaxBytes = 102400;       // SOCKET_SEND_MAX_SIZE
  int m_nRcvMaxBytes = 102400;        // SOCKET_RECV_BUF_SIZE, else SOCKET_RECV_MAX_SIZE
  int m_nSendTryCount = 20;           // SOCKET_SEND_TRY_COUNT
  int m_nSocketFileSendSize = 10240;  // SOCKET_FILE_SEND_SIZE
  int m_nIPv6Flag = 0;                // SOCKET_IPV6_FLAG
  std::string m_strAliveCheckTime;    // ALIVE_CHECK_TIME
  std::string m_strConnectTryTime;    // CONNECT_TRY_TIME
  std::string m_strAutoUpdateTime;    // AUTO_UPDATE_TIME (the schedule text)
  int m_nHasAutoUpdateTime = 0;
  int m_nRenewerInterval = 7200;      // leading number of AUTO_UPDATE_TIME, 7200 without it
  int m_nChangeIpUpdateFlag = 0;      // CHANGE_IP_UPDATE_FLAG "TRUE"
  int m_nEventBufFlag = 0;            // EVENT_BUF_FLAG "TRUE"
  int m_nEventBufSTime = 600;         // EVENT_BUF_STIME (5 to 36000)
  int m_nEventBufSize = 10;           // EVENT_BUF_SIZE, megabytes
  int m_nModuleAgentSessionCheckCnt = 60;  // MODULE_AGENT_SESSION_CHECK_CNT
  int m_nTavGatherClassCheckCnt = 70;      // TAV_GATHER_CLASS_CHECK_CNT
  int m_nTavWatchClassLevel = 1;           // TAV_WATCH_CLASS_LEVEL
  int m_nHostNameConfig = 0;               // HOSTNAME_CONFIG
  int m_nCheckAgentPsCmd = 0;              // CHECK_AGENT_PS_CMD
  int m_nCheckPSInterval = 3;              // CHECK_PS_INTERVAL
  int m_nCheckAgentEvsendLevel = 0;        // CHECK_AGENT_EVSEND_LEVEL
  std::string m_strCheckPsEvsendMessage;   // CHECK_PS_EVSEND_MESSAGE (2 to 127 characters)
  int m_nCpuStrGather = 0;                 // CPU_STR_GATHER
  int m_nPacketEncMode = 0;                // PACKET_ENCRYPTION_MODE
  int m_nConnManagerReqInterval = 60;      // CONN_MANAGER_REQ_INTERVAL
  int m_nManagerListReqInterval = 3600;    // MANAGER_LIST_REQ_INTERVAL
  int m_nAliveCheckMaxCount = 3;           // ALIVE_CHECK_MAX_COUNT
  int m_nServerHealthNobufferKsize = 1000; // SERVER_HEALTH_NOBUFFER_KSIZE
  int m_nMaxJobCount = 100;                // MAX_JOB_COUNT
  std::string m_strSetenvLang;             // SETENV_LANG ("NULL": leave LANG alone)
  int m_nSocketAlarmTime = 5;              // SOCKET_ALARM_TIME
  int m_nDefaultLocale = 79;               // DEFAULT_LOCALE_INFO
  std::string m_strVAgentType;             // VAGENT_TYPE
  int m_nHasVAgentType = 0;
};

// Rules of the table.
enum : int {
  D_CONF_NUMBER = 1,  // decimal number (leading digits; no digits: 0), then the range rule
  D_CONF_TRUE = 2,    // 1 when the value is exactly "TRUE", else 0
  D_CONF_TEXT = 3,    // text; lengths below lo give the default, longer than hi are cut
  D_CONF_PRINT = 4,   // "ON" 1, another value -1 (print mode unchanged), missing 0
};

// One key of MasterAgent.conf. A number below lo becomes loValue, one above hi hiValue.
// alt: a key read in place of the missing key. has: set to 1 when the key was present.
struct ST_CONF_KEY {
  const char* m_pstrKey;
  const char* m_pstrDefault;
  int m_nRule;
  long m_lLo;
  int m_nLoValue;
  long m_lHi;
  int m_nHiValue;
  int ST_ORVANE_CONF::*m_pnNumber;
  std::string ST_ORVANE_CONF::*m_pstrText;
  int ST_ORVANE_CONF::*m_pnHas;
  const char* m_pstrAlt;
};

// The table, and its length.
extern const ST_CONF_KEY g_stOrvaneConfKeys[];
extern const int g_nOrvaneConfKeyCount;

// Reads every key of the table from conf (null: every default) into *out, then derives the
// automatic-update interval. Always 1.
int fgLoadOrvaneConf(CConfManager* conf, ST_ORVANE_CONF* out);

// Hands the process-wide settings of conf to the libraries that read them: socket sizes and
// time limits, value encryption, the default code page, CPU_STR_GATHER, the alive-check
// limit and print mode.
void fgApplyOrvaneConf(const ST_ORVANE_CONF& conf);

// Decimal conversion of the leading digits of text (blanks and a sign allowed), clamped to
// the int range; 0 for null or no digits.
int fgConfNumber(const char* text);
