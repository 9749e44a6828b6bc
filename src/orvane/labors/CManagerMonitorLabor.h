// CManagerMonitorLabor: labor "2.3", the manager monitor labor: the master's manager sessions
// as a table by session index, the SETs through which managers add, change and remove them,
// and, with CPU_STR_GATHER set, the master's own control of its connection: the connect target
// and the distribution managers its connect-type-1 manager names.
#pragma once

#include <ctime>

#include "messaging/CTcpSessionList.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CQapData;
class CConfManager;

// One node of a distribution manager list: address text and port.
struct _ST_DISTBMANAGER_LIST {
  char m_strDISTB_IP[32];
  int m_nDISTB_PORT;
  _ST_DISTBMANAGER_LIST* m_pstNext;
  _ST_DISTBMANAGER_LIST* m_pstPrev;
};

using CDistbManagerKey = TTextKey<_ST_DISTBMANAGER_LIST, 32, &_ST_DISTBMANAGER_LIST::m_strDISTB_IP, false>;

// Distribution managers by address text: appended (order type 1, the default) or prepended,
// no duplicate check; removal by address removes every match. Single-threaded.
class CDistbManagerList : public CLinkedList<_ST_DISTBMANAGER_LIST, CDistbManagerKey, long> {
 public:
  explicit CDistbManagerList(int orderType = D_LIST_APPEND) : CLinkedList(orderType, 1000000, 1, orderType) {}
};

// Owns its binding table (through the base) and m_pstSession (the template of a replacement
// session). Not owned: the configuration registry and the TCP manager unit, whose manager and
// distribution session lists it reads and changes. Every call runs on the master's main thread
// (the gather units' passes, the event unit's requests, SETs and RESPONSEs); removals of
// manager sessions are handed to the TCP manager unit, which carries them out at the start of
// its next pass, after the reply to the message being handled went out.
class CManagerMonitorLabor : public CLaborAbstract, public CLaborPropLink, public CLaborTcpLink {
 public:
  // Code "2.3", gather type 1, the two distribution file names, m_nDistbFileSize 10.
  CManagerMonitorLabor();
  ~CManagerMonitorLabor() override;

  // Inventory gather. CPU_STR_GATHER 0: the table build (1 built, 0 without TCP manager unit
  // or sessions). Otherwise the start-up step on the first call (table, distribution file,
  // current manager) and later the table plus the periodic manager-list request: 0.
  int fINVGatherStart(CQapData* packet) override;
  // Performance gather: refreshes items .4, .5, .9 and .10 and, with CPU_STR_GATHER set, runs
  // the connection steps (fresh-session requests, a waiting connect target, the periodic
  // connect-information request and the distribution file check). 0; -1 with CPU_STR_GATHER
  // set and no manager session list.
  int fTAVGatherStart(CQapData* packet) override;
  // 1 with the record when the table holds oid; 0 with no record when oid is one of
  // "2.3.1.1" to "2.3.1.10" or a leading part of one; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** node) override;
  // SET (and RESPONSE). CPU_STR_GATHER 0: fOldSetOID. Otherwise the distribution list
  // "2.3.2.0" and the connect target "2.3.3.0", a RESPONSE taken only when it answers the
  // labor's own request; 1 with *count the bindings taken, -1 for a missing argument,
  // ManagerInfo.conf or session list.
  int fSetOID(CQapData* request, int index, int* count, CQapData* response) override;

  // The manager entries .1 to .8 of one session: add (items .1 .2 .3 .4 .8), change (.4 to
  // .8) or delete (.1 NULL). 1 applied and ManagerInfo.conf written; 0 refused (logged); -1
  // for a RESPONSE or a missing argument, ManagerInfo.conf, TCP manager unit or session list.
  int fOldSetOID(CQapData* request, int index, int* count, CQapData* response);
  // The table build: items .1 to .10 and .99 of every manager session. 1; 0 (logged, table
  // left empty) without TCP manager unit or sessions.
  int fINVOldGatherStart();
  // The table refresh: items .4, .5, .9 and .10 of the sessions in the table; sets
  // g_nIsManagerFlag. 1; 0 without sessions; 1 at once while the minimum time holds it back.
  int fOldTAVGatherStart();

  // 1 when it has just sent both requests to a freshly connected type-1 manager session, 0
  // when nothing is to be done, -1 without manager sessions.
  int fCheckCurrentManagerSession();
  // GET "2.3.2.0" (list) or "2.3.3.0" (connect target) to the first manager of
  // ManagerInfo.conf with connect type 1: 0 sent, -1 when none qualifies.
  int fGetManagerList();
  int fGetManagerConnectInfo();
  // Hands packet to the TCP manager unit for the manager session with key; 1.
  int fSendQapData(CQapData* packet, const char* key);
  // Applies a distribution list: written to the "_w" file, the distribution sessions rebuilt
  // from it and DistbManagerList.conf replaced whole by its copy. 0; -1 when a file can't be
  // written.
  int fSetManagerList(const char* list);
  // Loads a distribution file into the distribution sessions (mode 2 replaces them, mode 1
  // adds). 0; -1 without the list or the file.
  int fReadManagerListFile(const char* path, int mode);
  // Adds one distribution session ("ManagKey_<n>") to list; 0.
  int fAddDistbManager(const char* ip, int port, CTcpSessionList* list);
  // 0 when path exists with at least size bytes, else -1 (logged).
  int fCheckDistbFile(const char* path, int size);
  // Applies a connect target "ip:port": 1 when the manager sessions were handed over for
  // replacement by one session to it, 0 otherwise.
  int fSetQuorixIpPort(const char* target, CTcpSessionList* list);
  // The current manager's "ip:port" from ManagerInfo.conf into m_strOldQuorixIpPort. 0; -1
  // without the file.
  int fReadManagerInfoFile();

  char m_strOldQuorixIpPort[512] = {};
  char m_strOldQrxIpPortList[512] = {};
  char m_strDistbManagerListFile[64] = {};
  char m_strWriteFileName[256] = {};
  char m_strSetManagerIPPort[256] = {};
  ST_TCPSESSION_LNKLST_* m_pstSession = nullptr;
  int m_nReqID = 0;
  int m_nFirstINVFlag = 0;
  int m_nFirstTAVFlag = 0;
  int m_nDistbFileSize = 10;
  time_t m_nOldTAVTime = 0;
  time_t m_nOldINVTime = 0;
  int m_nOldManagerGetFlag = 0;
  int m_nReqIdRqMc = 0;
  int m_MaIndex = 0;
  // The index of the manager session the last list (connect-target) request went out on; -1
  // before one went out. A RESPONSE is taken only from that session.
  int m_nReqSessionIndex = -1;
  int m_nReqSessionIndexRqMc = -1;

 private:
  // The shared body of the two requests: item is "2.3.2.0" or "2.3.3.0".
  int fRequestItem(const char* item, int* counter, int* sessionIndex, const char* name);
  // A RESPONSE binding is the answer to the request (id, session index) the labor sent last.
  bool fAnswersOwnRequest(const CQapData* response, int requestId, int sessionIndex) const;
  // The SET/RESPONSE processing while CPU_STR_GATHER is set.
  int fConnectSetOID(CQapData* request, int index, int* count);
  // The performance steps while CPU_STR_GATHER is set.
  int fConnectTAVGather();
  // Items .1 to .10 and .99 of one session into the table.
  void fAddSessionItems(const ST_TCPSESSION_LNKLST_& s);
  // ManagerInfo.conf from the registry, or null.
  CConfManager* fManagerConf();
};
