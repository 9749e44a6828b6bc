// Definitions of the master agent's process-wide state.
#include "orvane/OrvaneGlobals.h"

int g_nRestartFlag = 1;
std::atomic<int> g_nStatus{0};
std::atomic<int> g_nReady{0};
int g_nSignalPid = 0;
time_t g_tmtime = 0;
long g_tmtimeNsec = 0;
unsigned long g_tmIno = 0;
std::atomic<int> g_nModuleAgentSet{0};
int g_nIsManagerFlag = 0;
std::atomic<int> g_nRenewerTime{0};
std::atomic<int> g_nImmediateSendFlag{0};
ST_ORVANE_CONF g_stOrvaneConf;
int g_nPatchRefused = 0;
int g_nPMCheckFlag = -1;
char g_strPMType[10] = {};
int g_nTmpChkCnt = 0;
int g_nResultpostCheck = 0;
int g_nResultpostTry = 0;
int g_nResultpostTries = 0;
int g_nMarestartFlag = 0;
