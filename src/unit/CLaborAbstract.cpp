// CLaborAbstract: binding records, timing rules and the gather wrappers.
#include "unit/CLaborAbstract.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "common/LoopWake.h"
#include "common/NStringLib.h"
#include "unit/UnitFlags.h"

// Wrapper lines: normal level, written when the normal masks hold module LAB and the labor
// base's item.
#define ORV_LAB_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_LAB_UNI, "LAB", __VA_ARGS__)

std::atomic<int> CLaborAbstract::m_nImmediateFlag[10];

CLaborAbstract::CLaborAbstract() : m_pclVBList(new CVBList()) {
  for (auto& flag : m_nImmediateFlag) flag = 0;
}

CLaborAbstract::~CLaborAbstract() { delete m_pclVBList; }

int CLaborAbstract::fEventListen(CVorMsg*) { return 0; }

int CLaborAbstract::fMakeRecord(ST_VB_LNKLST_* rec, const char* oid, char type, int length, const void* value,
                                int gtrFlag, int withKey) {
  std::memset(rec, 0, sizeof(*rec));
  if (oid == nullptr || length < 0 || length > D_VB_MAX_VALUE_LENGTH) return 0;
  const size_t oidLen = std::strlen(oid);
  // A longer identifier would be cut into another one; it is refused instead.
  if (oidLen >= sizeof(rec->m_strOID)) return 0;
  std::memcpy(rec->m_strOID, oid, oidLen);
  rec->m_chValueType = type;
  rec->m_nLength = length;
  rec->m_nGtrFlag = gtrFlag;

  if (length < static_cast<int>(sizeof(rec->m_strValue))) {
    if (value != nullptr && length > 0) std::memcpy(rec->m_strValue, value, static_cast<size_t>(length));
  } else {
    rec->m_pvdValue = const_cast<void*>(value);  // the table copies it
  }

  // Key: the second to fifth arcs as numbers; the process id is not part of it.
  for (int& arc : rec->m_vnOID) arc = -1;
  if (withKey == 0) return 1;
  char copy[sizeof(rec->m_strOID)];
  std::memcpy(copy, rec->m_strOID, sizeof(copy));
  char* pos = nullptr;
  char* token = Nstrtok(copy, ".", &pos);
  for (int i = 0; i < 4 && token != nullptr; ++i) {
    token = Nstrtok(nullptr, ".", &pos);
    if (token == nullptr) break;
    const long long n = NStrToLL(token);
    rec->m_vnOID[i] = n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : static_cast<int>(n));
  }
  return 1;
}

int CLaborAbstract::fAddTo(CVBList* list, char* oid, char type, int length, void* value, int gtrFlag) {
  ST_VB_LNKLST_ rec;
  if (list == nullptr || fMakeRecord(&rec, oid, type, length, value, gtrFlag) == 0) return 0;
  return list->fAddNode(&rec) == 1 ? 1 : 0;
}

int CLaborAbstract::fUpdateIn(CVBList* list, char* oid, char type, int length, void* value, int gtrFlag) {
  ST_VB_LNKLST_ rec;
  if (list == nullptr || fMakeRecord(&rec, oid, type, length, value, gtrFlag, 0) == 0) return 0;
  const int result = list->fUpdateNode(&rec);
  if (result == 1) return 1;
  if (result == -2) m_nInvRunFlag = 0;
  return 0;
}

int CLaborAbstract::fAddVBList(char* oid, char type, int length, void* value, int gtrFlag) {
  return fAddTo(m_pclVBList, oid, type, length, value, gtrFlag);
}

int CLaborAbstract::fUpdateVBList(char* oid, char type, int length, void* value, int gtrFlag) {
  return fUpdateIn(m_pclVBList, oid, type, length, value, gtrFlag);
}

int CLaborAbstract::fPutVBList(char* oid, char type, int length, void* value, int gtrFlag) {
  if (m_pclVBList->fSearchOIDPosition(oid, nullptr) >= 0) return fUpdateVBList(oid, type, length, value, gtrFlag);
  return fAddVBList(oid, type, length, value, gtrFlag);
}

int CLaborAbstract::fFindVBList(const char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  ST_VB_LNKLST_* found = nullptr;
  if (oid == nullptr || m_pclVBList->fSearchOIDPosition(oid, &found) < 0 || found == nullptr) return 0;
  if (rec != nullptr) *rec = found;
  return 1;
}

int CLaborAbstract::fAddVBListRPM(char* oid, char type, int length, void* value, int gtrFlag) {
  return fAddTo(m_pclVBListRPM, oid, type, length, value, gtrFlag);
}

int CLaborAbstract::fUpdateVBListRPM(char* oid, char type, int length, void* value, int gtrFlag) {
  return fUpdateIn(m_pclVBListRPM, oid, type, length, value, gtrFlag);
}

int CLaborAbstract::fTavGtrInit() { return m_pclVBList->fTavInit(); }

int CLaborAbstract::fSinceLastGather(long* seconds) {
  const long now = static_cast<long>(fgClockNow());
  const long last = m_lRctGtrTimeTav;
  if (last > now) {
    m_lRctGtrTimeTav = now;
    return 0;
  }
  *seconds = now - last;
  return 1;
}

int CLaborAbstract::fCheckTimeTAV() {
  long elapsed = 0;
  return fSinceLastGather(&elapsed) == 1 && elapsed >= m_nGtrTimeTav ? 1 : 0;
}

int CLaborAbstract::fCheckMinimumTime() {
  long elapsed = 0;
  return fSinceLastGather(&elapsed) == 1 && elapsed >= m_nTavMinimumTime - 1 ? 1 : 0;
}

int CLaborAbstract::fCheckQuorixPushRealTime() {
  return static_cast<long>(m_nNextPushTime) <= static_cast<long>(fgClockNow()) ? 1 : 0;
}

int CLaborAbstract::fGetQuorixRealTime() { return g_nPushOnFlag == -1 ? -1 : m_nQuorixRealTimeTav.load(); }

int CLaborAbstract::fSyncTAVGather(CQapData* msg) {
  if (m_nWevChkFlag != 0 || fCheckTimeTAV() == 1) {
    ORV_LAB_LOGN("%s labor tav gather start", fGetCode());
    const int result = fTAVGatherStart(msg);
    ORV_LAB_LOGN("%s labor tav gather end : %d", fGetCode(), result);
    return result;
  }
  ORV_LAB_LOGN("%s labor tav gather skip", fGetCode());
  return 0;
}

int CLaborAbstract::fSyncINVGather(CQapData* msg) {
  const time_t now = fgClockNow();
  int result = 0;
  if (now - m_nInvMinimumTime > m_nLastInvGatherTime) {
    ORV_LAB_LOGN("%s labor inv gather start", fGetCode());
    result = fINVGatherStart(msg);
    ORV_LAB_LOGN("%s labor inv gather end : %d", fGetCode(), result);
    m_nLastInvGatherTime = now;
  } else {
    ORV_LAB_LOGN("%s labor inv gather skip", fGetCode());
  }
  if (fTAVGatherStart(msg) == 1) ORV_LAB_LOGN("%s labor inv-tav gather end : %d", fGetCode(), 1);
  return result;
}

int CLaborAbstract::fSyncSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  return fSetOID(request, pos, count, reply);
}

int CLaborAbstract::fSetINVMinimumTime(int seconds) {
  m_nInvMinimumTime = seconds < 1 ? 3600 : seconds;
  return m_nInvMinimumTime;
}

int CLaborAbstract::fSetTAVMinimumTime(int seconds) {
  m_nTavMinimumTime = seconds < 1 ? 10 : seconds;
  return m_nTavMinimumTime;
}

int CLaborAbstract::fSetSessionInfo(char* key) {
  std::memset(m_strSetSessionInfo, 0, sizeof(m_strSetSessionInfo));
  if (key != nullptr) std::snprintf(m_strSetSessionInfo, sizeof(m_strSetSessionInfo), "%s", key);
  return 1;
}

void CLaborAbstract::fSetCurrentPath(char* path) {
  std::memset(m_strCurrentPath, 0, sizeof(m_strCurrentPath));
  if (path != nullptr) std::snprintf(m_strCurrentPath, sizeof(m_strCurrentPath), "%s", path);
}

void CLaborAbstract::fSetImmediateSendFlag(int slot, int value) {
  if (slot < 0 || slot >= 10) return;
  m_nImmediateFlag[slot] = value;
  // The main loop gathers at once for a raised flag, whatever it was waiting for.
  if (value == 1) fgLoopWake();
}
