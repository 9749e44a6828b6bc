// The TCP session record as the event unit reads it (remote process id, key, index).
#pragma once

#if __has_include("messaging/CTcpSessionList.h")
#include "messaging/CTcpSessionList.h"
#else
// Until the session list is part of the build: the same record, field for field, so that
// the event unit and its tests build alone.
#include <ctime>

class CNClientSocket;

struct ST_TCPSESSION_LNKLST_ {
  int m_nIndex;
  char m_chRemoteProcessID;
  char* m_pstrManagerKey;
  char m_strAgentIP[40];
  char m_strManagerIP[40];
  int m_nManagerPort;
  int m_nConnectType;
  int m_nConnectFlag;
  time_t m_nConnectTime;
  int m_nEventFlag;
  CNClientSocket* m_pclClientSocket;
  int m_nAliveCheck;
  int m_nAliveResponseCheck;
  int m_nAliveResponseCheckCount;
  ST_TCPSESSION_LNKLST_* m_pstNext;
  ST_TCPSESSION_LNKLST_* m_pstPrev;
};
#endif
