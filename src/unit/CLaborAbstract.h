// CLaborAbstract: the contract every labor honours: the binding table it answers from, the
// timing rules that decide when it gathers, and the wrappers the units call it through.
#pragma once

#include <atomic>
#include <ctime>

#include "common/MessageQueue.h"
#include "messaging/CVBList.h"
#include "unit/CKeyIF.h"

class CQapData;

// A labor gathers one kind of data and answers for one subtree of object identifiers; its
// code (CKeyIF) is that subtree's prefix ("4.3"), and the number after the first "." is its
// labor id.
//
// Owns: m_pclVBList (created here, deleted here) and the code text. Not owned: m_pcQueue (the
// inventory gather unit's push queue). m_pclVBListRPM is created and deleted by the derived
// labor that uses it.
//
// Threads: the units call every operation from the main thread. A labor's own gather and push
// threads read and write the timing, real-time and hang-check fields, hence atomics; they
// change the binding table through fUpdateVBList / fTavGtrInit (the table locks itself).
// m_nCheckFlag and the session fields are written by the main thread only.
class CLaborAbstract : public CKeyIF {
 public:
  // Code "ENABLE", a new empty binding table, the timing defaults (interval 60 s, inventory
  // minimum 3600 s, performance minimum 10 s, run type 1) and all ten immediate-send slots 0.
  CLaborAbstract();
  ~CLaborAbstract() override;

  // Labors are not message targets: does nothing and returns 0.
  int fEventListen(CVorMsg* msg) override;

  // The performance gather: refreshes the performance bindings and may append event bindings
  // to msg. Greater than 0 when it gathered; 0 or less when it skipped or failed.
  virtual int fTAVGatherStart(CQapData* msg) = 0;
  // The inventory gather, same conventions; a labor without inventory returns 0.
  virtual int fINVGatherStart(CQapData* msg) = 0;
  // Looks oid up: 1 with *rec pointing at the binding when the table holds it; 0 when the labor
  // knows the item but holds no value; -1 when it does not serve oid. *rec is null with 0 and
  // -1. The caller holds the table's CVBList::Guard while it reads *rec.
  virtual int fCheckOID(char* oid, ST_VB_LNKLST_** rec) = 0;
  // SET (PDU 8) and RESPONSE (PDU 7) handling. For a SET: reads the bindings of request from
  // position pos on, stores in *count how many it took and appends its answers to reply;
  // -1 when it does not serve the identifier, 0 when the set failed, any other value when it
  // succeeded. A labor that answers a SET later on its own sets g_nSETRespSkip to 1. A labor
  // without SET support returns 0 for everything.
  virtual int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) = 0;

  // Appends a binding to the table. The value is copied inline when length is at most 127,
  // else taken from value by the table's own copy. 1 added; 0 when the identifier is already
  // held, when it is absent or longer than 127 characters, when length is negative or above
  // D_VB_MAX_VALUE_LENGTH, or when the table can't take it.
  int fAddVBList(char* oid, char type, int length, void* value, int gtrFlag);
  // Replaces type, length, gather flag and value of the binding with oid. 1 updated; 0 not
  // (refused as fAddVBList refuses; a binding the table does not hold also resets
  // m_nInvRunFlag to 0).
  int fUpdateVBList(char* oid, char type, int length, void* value, int gtrFlag);
  // fUpdateVBList when the table holds oid, else fAddVBList; their result.
  int fPutVBList(char* oid, char type, int length, void* value, int gtrFlag);
  // The table's binding of oid: 1 with *rec set (when rec is given), else 0 with *rec null.
  int fFindVBList(const char* oid, ST_VB_LNKLST_** rec);
  // The same two on m_pclVBListRPM (0 when the labor has none).
  int fAddVBListRPM(char* oid, char type, int length, void* value, int gtrFlag);
  int fUpdateVBListRPM(char* oid, char type, int length, void* value, int gtrFlag);
  // Begins a performance pass: every gathered performance binding (flag 3) becomes 2. 1.
  int fTavGtrInit();
  CVBList* fGetVBList() { return m_pclVBList; }

  // 1 when at least the gather interval has passed since the last performance gather.
  // A last gather later than now (the clock went back) is set to now and answers 0.
  int fCheckTimeTAV();
  // 1 when at least the performance minimum time less one second has passed; the same
  // clock-back rule.
  int fCheckMinimumTime();
  // 1 when the current time is at or past m_nNextPushTime.
  int fCheckQuorixPushRealTime();
  // -1 while pushing is off (g_nPushOnFlag -1), else the real-time interval (-1: none).
  int fGetQuorixRealTime();
  void fSetQuorixRealTime(int seconds) {
    m_nQuorixRealTimeTav = seconds;
    fScheduleChanged();
  }
  // Called after the gather interval or the real-time interval was set: a labor whose threads
  // sleep until their next due instant wakes them to look again. Nothing by default.
  virtual void fScheduleChanged() {}

  // Performance gather wrapper: runs fTAVGatherStart when the always-gather flag is set or
  // the interval rule says so, and returns its result; 0 when skipped.
  int fSyncTAVGather(CQapData* msg);
  // Inventory gather wrapper: runs fINVGatherStart when strictly more than the inventory
  // minimum time has passed since the last one, then fTAVGatherStart in any case. Returns the
  // inventory result (0 when it was skipped).
  int fSyncINVGather(CQapData* msg);
  // Returns fSetOID(request, pos, count, reply).
  int fSyncSetOID(CQapData* request, int pos, int* count, CQapData* reply);

  // Store and return the minimum times; a value below 1 stores the default (3600, 10).
  int fSetINVMinimumTime(int seconds);
  int fSetTAVMinimumTime(int seconds);
  int fGetGtrTime() { return m_nGtrTimeTav; }
  void fSetGtrTime(int seconds) {
    m_nGtrTimeTav = seconds;
    fScheduleChanged();
  }
  int fGetGtrType() { return m_nGatherType; }
  int fGetGtrRunType() { return m_nGtrRunType; }
  void fSetGtrRunType(int type) { m_nGtrRunType = type; }
  int fGetCheckFlag() { return m_nCheckFlag; }
  int fSetCheckFlag(int flag) {
    m_nCheckFlag = flag;
    return 1;
  }
  void fSetWevChkFlag(int flag) { m_nWevChkFlag = flag; }
  void fSetInvRunFlag() { m_nInvRunFlag = 0; }
  // Clears m_strSetSessionInfo and copies key into it (at most 255 characters) when one is
  // given. Returns 1. The key is never logged.
  int fSetSessionInfo(char* key);
  // Records which session the SET or RESPONSE being handed over came from: its index (the
  // manager id the relay gives it) and its remote process id. Set before every fSetOID.
  void fSetSessionOrigin(int index, int processID) {
    m_nSetSessionIndex = index;
    m_nSetSessionProcessID = processID;
  }
  // Clears m_strCurrentPath and copies path into it (at most 511 characters).
  void fSetCurrentPath(char* path);
  // Stores value in slot 0 to 9 of m_nImmediateFlag; another slot is ignored.
  static void fSetImmediateSendFlag(int slot, int value);

  // Immediate-send flags: labor threads set them, the main loop reads them.
  static std::atomic<int> m_nImmediateFlag[10];

 protected:
  // Fills rec from the arguments (see fAddVBList); 0 when they are refused. withKey 0 leaves the
  // sort key unset, for an update, which keeps the stored record's key.
  static int fMakeRecord(ST_VB_LNKLST_* rec, const char* oid, char type, int length, const void* value,
                         int gtrFlag, int withKey = 1);
  int fAddTo(CVBList* list, char* oid, char type, int length, void* value, int gtrFlag);
  int fUpdateIn(CVBList* list, char* oid, char type, int length, void* value, int gtrFlag);
  // Seconds since the last performance gather into *seconds: 1; 0 when that gather lies in
  // the future (the clock went back), which moves it to now.
  int fSinceLastGather(long* seconds);

 public:
  // Fields the units and the derived labors read and write directly.
  CVBList* m_pclVBList;
  CVBList* m_pclVBListRPM = nullptr;
  time_t m_nLastInvGatherTime = 0;
  std::atomic<long> m_lRctGtrTimeTav{0};
  int m_nGatherType = 0;
  std::atomic<int> m_nGtrTimeTav{60};
  int m_nInvMinimumTime = 3600;
  std::atomic<int> m_nTavMinimumTime{10};
  int m_nInvRunFlag = 0;
  int m_nCheckFlag = 0;
  int m_nWevChkFlag = 0;
  int m_nGtrRunType = 1;
  char m_strCurrentPath[512] = {};
  char m_strSetSessionInfo[256] = {};
  // Origin of the last SET or RESPONSE handed over: session index and remote process id
  // (-1 until one was).
  int m_nSetSessionIndex = -1;
  int m_nSetSessionProcessID = -1;
  char m_strLogMsg[1024] = {};
  std::atomic<int> m_nRealGtrFlag{0};
  std::atomic<int> m_nQuorixRealTimeTav{-1};
  std::atomic<int> m_nNextPushTime{0};
  Queue<MessageQData*>* m_pcQueue = nullptr;
  std::atomic<bool> m_bTavThreadHang{false};
  std::atomic<long> m_tRctHangChkTime{0};
  std::atomic<int> m_nRctHangInitFlag{-1};
};
