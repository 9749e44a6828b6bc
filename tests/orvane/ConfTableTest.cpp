// The settings table of MasterAgent.conf: defaults, limits and the keys with special rules.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "common/ProcessFlags.h"
#include "messaging/SocketSettings.h"
#include "orvane/OrvaneConf.h"
#include "support/TempDir.h"

namespace {

ST_ORVANE_CONF Load(const std::string& text) {
  TempDir dir;
  const std::string path = dir.write("MasterAgent.conf", text);
  CConfManager conf;
  EXPECT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  ST_ORVANE_CONF out;
  fgLoadOrvaneConf(&conf, &out);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::function<std::string(const ST_ORVANE_CONF&)> field;
  std::string expected;
};

std::string N(int v) { return std::to_string(v); }

TEST(OrvaneConfTable, KeysFollowTheirRules) {
  const Case cases[] = {
      {"AutoUpdateMissingText", "", [](auto& c) { return c.m_strAutoUpdateTime; }, "18000"},
      {"AutoUpdateMissingInterval", "", [](auto& c) { return N(c.m_nRenewerInterval); }, "7200"},
      {"AutoUpdate3600Text", "AUTO_UPDATE_TIME=3600\n", [](auto& c) { return c.m_strAutoUpdateTime; }, "3600"},
      {"AutoUpdate3600Interval", "AUTO_UPDATE_TIME=3600\n", [](auto& c) { return N(c.m_nRenewerInterval); }, "3600"},
      {"AutoUpdateListText", "AUTO_UPDATE_TIME=01:00,13:00\n", [](auto& c) { return c.m_strAutoUpdateTime; },
       "01:00,13:00"},
      {"AutoUpdateListInterval", "AUTO_UPDATE_TIME=01:00,13:00\n", [](auto& c) { return N(c.m_nRenewerInterval); },
       "1"},
      {"EventBufSTime4", "EVENT_BUF_STIME=4\n", [](auto& c) { return N(c.m_nEventBufSTime); }, "600"},
      {"EventBufSTime5", "EVENT_BUF_STIME=5\n", [](auto& c) { return N(c.m_nEventBufSTime); }, "5"},
      {"EventBufSTime36000", "EVENT_BUF_STIME=36000\n", [](auto& c) { return N(c.m_nEventBufSTime); }, "36000"},
      {"EventBufSTime36001", "EVENT_BUF_STIME=36001\n", [](auto& c) { return N(c.m_nEventBufSTime); }, "600"},
      {"LogValidDay0", "LOG_VALIDDAY=0\n", [](auto& c) { return N(c.m_nLogValidDay); }, "7"},
      {"LogValidDay5000", "LOG_VALIDDAY=5000\n", [](auto& c) { return N(c.m_nLogValidDay); }, "1000"},
      {"LogValidDayMissing", "", [](auto& c) { return N(c.m_nLogValidDay); }, "7"},
      {"PrintLowerCaseOn", "PRINT=on\n", [](auto& c) { return N(c.m_nPrint); }, "-1"},
      {"PrintOn", "PRINT=ON\n", [](auto& c) { return N(c.m_nPrint); }, "1"},
      {"PrintMissing", "", [](auto& c) { return N(c.m_nPrint); }, "0"},
      {"EvsendMessageOneChar", "CHECK_PS_EVSEND_MESSAGE=x\n", [](auto& c) { return c.m_strCheckPsEvsendMessage; },
       "gather_delay_occurs"},
      {"EvsendMessageCut", "CHECK_PS_EVSEND_MESSAGE=" + std::string(200, 'm') + "\n",
       [](auto& c) { return N(static_cast<int>(c.m_strCheckPsEvsendMessage.size())); }, "127"},
      {"RecvMaxAlone", "SOCKET_RECV_MAX_SIZE=4096\n", [](auto& c) { return N(c.m_nRcvMaxBytes); }, "4096"},
      {"RecvBufWins", "SOCKET_RECV_MAX_SIZE=4096\nSOCKET_RECV_BUF_SIZE=8192\n",
       [](auto& c) { return N(c.m_nRcvMaxBytes); }, "8192"},
      {"RecvDefault", "", [](auto& c) { return N(c.m_nRcvMaxBytes); }, "102400"},
      {"SessionCheckCnt5", "MODULE_AGENT_SESSION_CHECK_CNT=5\n",
       [](auto& c) { return N(c.m_nModuleAgentSessionCheckCnt); }, "6"},
      {"GatherClassCnt5", "TAV_GATHER_CLASS_CHECK_CNT=5\n", [](auto& c) { return N(c.m_nTavGatherClassCheckCnt); },
       "70"},
      {"WatchClassLevel6", "TAV_WATCH_CLASS_LEVEL=6\n", [](auto& c) { return N(c.m_nTavWatchClassLevel); }, "1"},
      {"WatchClassLevel5", "TAV_WATCH_CLASS_LEVEL=5\n", [](auto& c) { return N(c.m_nTavWatchClassLevel); }, "5"},
      {"EventBufFlagLower", "EVENT_BUF_FLAG=true\n", [](auto& c) { return N(c.m_nEventBufFlag); }, "0"},
      {"EventBufFlagTrue", "EVENT_BUF_FLAG=TRUE\n", [](auto& c) { return N(c.m_nEventBufFlag); }, "1"},
      {"CheckIntervalMissing", "", [](auto& c) { return N(c.m_nCheckInterval); }, "-1"},
      {"LoopbackDefault", "", [](auto& c) { return c.m_strLoopBackIP; }, "127.0.0.1"},
      {"SetenvLangDefault", "", [](auto& c) { return c.m_strSetenvLang; }, "NULL"},
      {"NumberNotParsed", "LOG_SIZE=abc\n", [](auto& c) { return N(c.m_nLogSize); }, "0"},
      {"NumberLeadingDigits", "LOG_SIZE=25MB\n", [](auto& c) { return N(c.m_nLogSize); }, "25"},
      {"LocaleDefault", "", [](auto& c) { return N(c.m_nDefaultLocale); }, "79"},
      {"KeyCutAt255", "MASTER_AGENT_KEY=" + std::string(300, 'k') + "\n",
       [](auto& c) { return N(static_cast<int>(c.m_strAgentKey.size())); }, "255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.field(Load(std::string("MASTER_AGENT_HOME_PATH=/h/\n") + c.text)), c.expected) << c.name;
  }
}

TEST(OrvaneConfTable, EveryKeyAppearsOnce) {
  for (int i = 0; i < g_nOrvaneConfKeyCount; ++i) {
    for (int j = i + 1; j < g_nOrvaneConfKeyCount; ++j) {
      EXPECT_STRNE(g_stOrvaneConfKeys[i].m_pstrKey, g_stOrvaneConfKeys[j].m_pstrKey);
    }
  }
}

TEST(OrvaneConfTable, ApplyPublishesProcessSettings) {
  const ST_ORVANE_CONF c = Load("SOCKET_ALARM_TIME=9\nSOCKET_FILE_SEND_SIZE=2048\nPRINT=ON\n");
  const int savedAlarm = g_nSocketAlarmTime;
  const int savedFile = g_nSocketFileSendSize;
  fgApplyOrvaneConf(c);
  EXPECT_EQ(g_nSocketAlarmTime, 9);
  EXPECT_EQ(g_nSocketFileSendSize, 2048);
  EXPECT_EQ(g_nPrint, 1);
  // Another PRINT value leaves print mode as it is.
  fgApplyOrvaneConf(Load("PRINT=yes\n"));
  EXPECT_EQ(g_nPrint, 1);
  fgApplyOrvaneConf(Load(""));
  EXPECT_EQ(g_nPrint, 0);
  g_nSocketAlarmTime = savedAlarm;
  g_nSocketFileSendSize = savedFile;
}

}  // namespace
