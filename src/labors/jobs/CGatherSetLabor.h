// CGatherSetLabor: the gather settings labor, code "4.32". Managers switch each labor's
// gathering on or off, set its gather and push intervals and name the push receiver; the
// settings are kept in three files of the agent's bin directory and applied again at start-up.
#pragma once

#include <string>

#include "labors/jobs/CGatherStatusList.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CObjectList;
class CPropManager;

// Writes the push sender's receiver (address, port) as one step; the registry gives the
// module agent's writer.
typedef void (*FPUSHTARGET)(const char* ip, int port);

// Owns the three settings tables. Not owned: the labor list, the TCP manager unit and the
// registry. Every operation runs in the agent's main thread; the push receiver reaches the
// push sender thread only through the writer given by fSetPushTargetWriter.
class CGatherSetLabor : public CLaborAbstract, public CLaborTcpLink {
 public:
  // Code "4.32", gather type 1; the bindings "4.32.1.0" and "4.32.2.0" (OCTET_STRING "4.32",
  // gather flag 1); the three file names, relative to the working directory; empty tables.
  CGatherSetLabor();
  ~CGatherSetLabor() override;

  // Stores the registry; -1 (callers ignore it).
  int fSetPropManager(CPropManager* pm) {
    m_pclPropManager = pm;
    return -1;
  }
  // Stores the agent's labor list (not owned); 1.
  int fSetLaborList(CObjectList* list) {
    m_pclObjectList = list;
    return 1;
  }
  // Stores the push receiver writer (null: a receiver is remembered but reaches no sender).
  void fSetPushTargetWriter(FPUSHTARGET writer) { m_pfnPushTarget = writer; }

  // Asks the first configured manager for the push receiver once a manager has set push
  // intervals, at most once a minute. 0 while CPU_STR_GATHER is 0, else 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Nothing to gather: 1.
  int fINVGatherStart(CQapData*) override { return 1; }
  // 1 with the binding for "4.32.1.0" and "4.32.2.0"; 0 (no value) for "4.32.3.0"; -1 for
  // every other identifier.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // SET: takes at most two bindings from pos on (*count of them) and appends the answers;
  // 1 when a binding was handled, 0 when one had the wrong type, -1 when the first binding is
  // not the labor's or a pointer is null. RESPONSE: fRespMSessionInfo(0, request).
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Start-up: reads each settings file that exists into its table and applies the table.
  // Returns 1.
  int fGatherFileChk();

  // Applies one run flag to the first labor with that code (0 empties its bindings and
  // stops it; a stopped labor set again gathers its inventory once first) / every entry of
  // the run-status table. 1; -1 for a null code or no labor list.
  int fSetGatherRunSet(const char* code, unsigned int flag);
  int fSetGatherRunSet();
  // The same for gather intervals (-1 also for a negative interval) and push intervals.
  int fSetGatherIntervalSet(const char* code, int seconds);
  int fSetGatherIntervalSet();
  int fSetGatherRealIntervalSet(const char* code, int seconds);
  int fSetGatherRealIntervalSet();
  // Builds the read-back text of the run-status table into m_strGatherInfo: "code~status~"
  // per entry, "~" for an empty table, whole entries only within 511 characters. 1.
  int fSetGatherRunGet();

  // Merge a SET value ("code~value~code~value...") into the run-status, gather-interval or
  // push-interval table; then rewrite the file and apply the table (run status always, the
  // intervals only when something changed). 1, or -1 when the file could not be replaced.
  int fChkLinkedList(const char* value);
  int fChkIntervalLinkedList(const char* value);
  int fChkRealIntervalLinkedList(const char* value);

  // Replace a settings file whole from its table ("code=value\n" per entry). 1 or -1.
  int fFileWrite();
  int fFileIntervalWrite();
  int fFilePushIntervalWrite();

  // Takes over the push receiver "ip:port". The address must be dotted IPv4 and the port
  // 1 to 65535, else the value is refused with a log line; an unchanged value changes
  // nothing. Returns 1 in every case.
  int fSetPushIpPort(const char* value);
  // Handles a RESPONSE: a "4.32.5.0" binding is taken over only when the answer carries the
  // request id of our last push-receiver GET and came over the master agent's session.
  // 1 when a receiver value was taken over (changed or not), else 0.
  int fRespMSessionInfo(int index, CQapData* response);
  // Sends a GET of "4.32.5.0" to the first manager of ManagerInfo.conf through the master
  // agent. 1 when handed to the TCP manager unit; -1 without the file, a manager key or a
  // hand-over.
  int fRequestPushManagerInfo();

  CObjectList* m_pclObjectList = nullptr;
  char m_strFilePath[512];
  char m_strIntervalPath[128];
  char m_strPushIntervalPath[128];
  char m_strGatherInfo[512] = {};
  CGatherStatusList* m_pclGatherInfoList;
  CGatherStatusList* m_pclGatherIntervalList;
  CGatherStatusList* m_pclGatherRealIntervalList;
  char m_strOldPushIpPort[128] = {};
  int m_nReqID = 0;
  // Request id of the last push-receiver GET; 0 before the first.
  unsigned int m_nPushReqID = 0;
  CPropManager* m_pclPropManager = nullptr;
  int m_nStartReqPushManInfo = 0;

 private:
  enum class FileKind { kStatus, kInterval, kPush };
  // Reads path into list: 1 when an entry was read, 0 when the file is missing, -1 when it
  // can't be read or holds no entry.
  int fReadFile(const char* path, CGatherStatusList* list, FileKind kind);
  // Merges one pair into list; true when the table changed.
  bool fMergePair(CGatherStatusList* list, FileKind kind, const std::string& code, const std::string& value);
  // Merges every acceptable pair of a SET value; true when the table changed.
  bool fMergeValue(CGatherStatusList* list, FileKind kind, const char* value);
  int fWriteTable(const char* path, CGatherStatusList* list, FileKind kind);
  // The first labor of the list with that code, or null.
  CLaborAbstract* fFindLabor(const char* code);
  // One SET binding at position pos: 1 handled, 0 wrong type, -1 not the labor's.
  int fSetOne(CQapData* request, int pos, int offset, CQapData* reply);

  FPUSHTARGET m_pfnPushTarget = nullptr;
};
