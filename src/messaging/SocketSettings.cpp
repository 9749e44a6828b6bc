// Storage of the socket settings, with the defaults a missing key gives.
#include "messaging/SocketSettings.h"

int g_nLowSendBufSize = 10240;
int g_nLowRcvBufSize = 10240;
int g_nSendMaxBytes = 102400;
int g_nRcvMaxBytes = 102400;
int g_nSendTryCount = 20;
int g_nSocketFileSendSize = 10240;
int g_nSocketAlarmTime = 5;
int g_nIPv6Flag = 0;
int g_nSocketDeadTime = 300;

char g_chSocketMode = '\0';
char g_pstrSocketMsgPath[512] = "";
