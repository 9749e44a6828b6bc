// CEventUnit: the reading requests GET, GETNEXT, WALK and their real-time twins RGET,
// RGETNEXT and RWALK.
#include <cstdio>
#include <cstring>

#include "common/CObjectList.h"
#include "common/DebugDetail.h"
#include "common/NStringLib.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "unit/EventUnitInternal.h"
#include "unit/UnitFlags.h"

namespace {

using Mode = CEventUnit::ReadMode;

// word, pdu, kind, gatherAlways, realGtr, cpuReal, flag2HasValue, quorix, rule
constexpr Mode kGet{"GET", D_PDU_GET, Mode::kGet, false, false, false, false, false, 'A'};
constexpr Mode kRGet{"REAL GET", D_PDU_RGET, Mode::kGet, true, true, true, false, false, 'B'};
// The real-time GET used while CPU_STR_GATHER is set: answers stale performance values too.
constexpr Mode kQuorixRGet{"GET", D_PDU_RGET, Mode::kGet, true, false, false, true, true, 'A'};
constexpr Mode kGetNext{"GETNEXT", D_PDU_GETNEXT, Mode::kGetNext, true, false, false, false, false, 'B'};
constexpr Mode kRGetNext{"REAL GETNEXT", D_PDU_RGETNEXT, Mode::kGetNext, true, false, false, false, false, 'B'};
constexpr Mode kWalk{"WALK", D_PDU_WALK, Mode::kWalk, true, false, false, false, false, 'B'};
constexpr Mode kRWalk{"REAL WALK", D_PDU_RWALK, Mode::kWalk, true, false, false, false, false, 'B'};

// The labor id of the CPU labor, which answers real-time GETs from its real-time table.
constexpr long long kCpuLaborId = 3;

// Texts of per-binding answers.
constexpr const char* kShortProcess = "oid is short(process id)";
constexpr const char* kShortLabor = "oid is short(labor id)";
constexpr const char* kShortItem = "oid is short(manager item)";
constexpr const char* kNoLaborNode = "not support(not found labor node)";
constexpr const char* kNoLabor = "not support(not found labor)";
constexpr const char* kNoItem = "not support(not found manager item)";
constexpr const char* kTooLong = "oid is too long";

void AddNull(CQapData* reply, const char* word, const char* oid, const char* reason) {
  reply->set_vb(oid, D_VB_NULL, "");
  ORV_EVU_LOGN("OID ERROR : %s Response set vb[OID:%s][TYPE:NULL][LENGTH:zero] - %s", word, oid, reason);
}

void AddNullOtherProcess(CQapData* reply, const char* word, const char* oid, int processID) {
  reply->set_vb(oid, D_VB_NULL, "");
  ORV_EVU_LOGN("OID ERROR : %s Response set vb[OID:%s][TYPE:NULL][LENGTH:zero] - process id not equal[current "
               "process id : %d]",
               word, oid, processID);
}

void AddEmpty(CQapData* reply, const char* word, const char* oid, const char* reason) {
  reply->set_vb(oid, D_VB_OCTETSTRING, "");
  ORV_EVU_LOGN("OID ERROR : %s Response set vb[OID:%s][TYPE:OCTET STRING][LENGTH:zero] - %s", word, oid, reason);
}

int TypeNumber(const ST_VB_LNKLST_* rec) { return static_cast<unsigned char>(rec->m_chValueType); }

// Clears every labor's check flag when a reading request ends, on every path.
class CheckFlagReset {
 public:
  explicit CheckFlagReset(CObjectList* list) : m_list(list) {}
  ~CheckFlagReset() {
    if (m_list == nullptr) return;
    for (ST_OBJECTLIST_LNKLST_* node = m_list->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
      if (node->m_pvdData != nullptr) static_cast<CLaborAbstract*>(node->m_pvdData)->fSetCheckFlag(0);
    }
  }
  CheckFlagReset(const CheckFlagReset&) = delete;
  CheckFlagReset& operator=(const CheckFlagReset&) = delete;

 private:
  CObjectList* m_list;
};

// Number of dots in a text.
int CountDots(const char* text) {
  int n = 0;
  for (const char* p = std::strchr(text, '.'); p != nullptr; p = std::strchr(p + 1, '.')) ++n;
  return n;
}

}  // namespace

CLaborAbstract* CEventUnit::fGatheredLabor(const ST_OBJECTLIST_LNKLST_* node, CQapData* reply, const char* word,
                                           const char* oid, const ReadMode& mode) {
  auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
  if (labor == nullptr) {
    AddNull(reply, word, oid, kNoLabor);
    return nullptr;
  }
  fGatherOnce(labor, mode);
  return labor;
}

int CEventUnit::fGETEvent(CVorMsg* msg) { return fReadEvent(msg, kGet); }
int CEventUnit::fRGETEvent(CVorMsg* msg) { return fReadEvent(msg, kRGet); }
int CEventUnit::fQuorixRGETEvent(CVorMsg* msg) { return fReadEvent(msg, kQuorixRGet); }
int CEventUnit::fGETNEXTEvent(CVorMsg* msg) { return fReadEvent(msg, kGetNext); }
int CEventUnit::fRGETNEXTEvent(CVorMsg* msg) { return fReadEvent(msg, kRGetNext); }
int CEventUnit::fWALKEvent(CVorMsg* msg) { return fReadEvent(msg, kWalk); }
int CEventUnit::fRWALKEvent(CVorMsg* msg) { return fReadEvent(msg, kRWalk); }

int CEventUnit::fReadEvent(CVorMsg* msg, const ReadMode& mode) {
  static const char kFunc[] = "fReadEvent";
  ORV_DEBUG_STEP(30030, kEvuSource, kFunc);
  CheckFlagReset reset(m_pclLaborList);
  CQapData* request = fCheckRequest(msg, mode.pdu, mode.word, mode.quorix);
  if (request == nullptr) return 0;

  CQapData reply;
  ORV_EVU_LOGN("[%s]%s Response setting(request vb count:%d)....", fGetCode(), mode.word, request->getVBLength());
  ORV_DEBUG_STEP(30031, kEvuSource, kFunc);
  switch (mode.kind) {
    case ReadMode::kGet:
      fAnswerGet(request, &reply, mode);
      break;
    case ReadMode::kGetNext:
      fAnswerGetNext(request, &reply, mode);
      break;
    case ReadMode::kWalk:
      fAnswerWalk(request, &reply, mode);
      break;
  }
  ORV_DEBUG_STEP(30032, kEvuSource, kFunc);
  return fFinishReply(&reply, request, msg, mode.rule, mode.word);
}

const char* CEventUnit::fReadAskedOid(const CQapData* request, int i, CQapData* reply, const char* word, size_t* len,
                                      OidParts* parts) {
  const char* oid = fReadOid(request, i, len);
  if (*len > kEvuMaxOid) {
    AddNull(reply, word, oid, kTooLong);
    return nullptr;
  }
  *parts = fParseOid(oid);
  if (parts->process != m_nProcessID) {
    AddNullOtherProcess(reply, word, oid, m_nProcessID);
    return nullptr;
  }
  return oid;
}

int CEventUnit::fAnswerGet(CQapData* request, CQapData* reply, const ReadMode& mode) {
  const char* word = mode.word;
  long long lastId = 0;
  ST_OBJECTLIST_LNKLST_* lastNode = nullptr;
  const int count = request->getVBLength();
  for (int i = 0; i < count; ++i) {
    size_t len = 0;
    OidParts parts{};
    const char* oid = fReadAskedOid(request, i, reply, word, &len, &parts);
    if (oid == nullptr) continue;
    if (parts.dots == 0) {
      AddEmpty(reply, word, oid, kShortProcess);
      continue;
    }
    ST_OBJECTLIST_LNKLST_* node = fFindLaborNode(parts.labor, &lastId, &lastNode);
    if (node == nullptr) {
      AddNull(reply, word, oid, kNoLaborNode);
      continue;
    }
    if (parts.dots == 1) {
      AddEmpty(reply, word, oid, kShortLabor);
      continue;
    }
    CLaborAbstract* labor = fGatheredLabor(node, reply, word, oid, mode);
    if (labor == nullptr) continue;

    // The labor gets its own copy of the identifier: it takes a writable text.
    char asked[kEvuMaxOid + 1];
    std::memcpy(asked, oid, len + 1);
    LaborTablesGuard hold(labor);
    ST_VB_LNKLST_* rec = nullptr;
    const bool cpuReal = mode.cpuReal && parts.labor == kCpuLaborId;
    if (cpuReal) g_nRUL6CPURealGather = 1;
    const int found = labor->fCheckOID(asked, &rec);
    if (cpuReal) g_nRUL6CPURealGather = 0;
    if (found == -1 || (found != 0 && rec == nullptr)) {
      AddNull(reply, word, oid, kNoItem);
      continue;
    }
    if (found == 0) {
      AddEmpty(reply, word, oid, kShortItem);
      continue;
    }
    if (rec->m_nLength >= static_cast<int>(sizeof(rec->m_strValue))) {
      ORV_EVU_LOGN("OID:%s, Value Size:%d, Type:%d", oid, rec->m_nLength, TypeNumber(rec));
    }
    const bool packet = rec->m_chValueType == D_VB_NPACKET;
    if (!packet) {
      ORV_EVU_LOGN("%s Response setting vb[OID:%s][TYPE:%d][LENGTH:%d] - gather success", word, oid,
                   TypeNumber(rec), rec->m_nLength);
    }
    switch (fAnswerRecord(reply, oid, rec, mode.flag2HasValue)) {
      case Answer::kGatherFail:
        ORV_EVU_LOGN("OID ERROR : %s Response set vb[OID:%s][TYPE:OCTET STRING][LENGTH:zero] - gather fail item",
                     word, oid);
        break;
      case Answer::kCopyFail:
        ORV_EVU_LOGE("OID ERROR : %s Response set vb[OID:%s][TYPE:OCTET STRING][LENGTH:zero] - vb value copy fail",
                     word, oid);
        break;
      case Answer::kValue:
        if (packet) {
          ORV_EVU_LOGD("%s Response set vb[OID:%s][TYPE:%d][LENGTH:%d] - gather success", word, oid,
                       TypeNumber(rec), rec->m_nLength);
        } else {
          ORV_EVU_LOGN("%s Response set vb[OID:%s][TYPE:%d][LENGTH:%d] - gather success", word, oid,
                       TypeNumber(rec), rec->m_nLength);
        }
        break;
    }
  }
  return 1;
}

void CEventUnit::fAnswerBelow(CQapData* reply, const char* reqOid, const ST_VB_LNKLST_* rec, const ReadMode& mode) {
  const char* word = mode.word;
  const char* respOid = rec->m_strOID;
  switch (fAnswerRecord(reply, respOid, rec, mode.flag2HasValue)) {
    case Answer::kGatherFail:
      ORV_EVU_LOGN("OID ERROR : %s Response set vb[REQ-OID:%s, RESP-OID:%s][TYPE:OCTET STRING][LENGTH:zero] - "
                   "gather fail item",
                   word, reqOid, respOid);
      break;
    case Answer::kCopyFail:
      ORV_EVU_LOGE("OID ERROR : %s Response set vb[REQ-OID:%s, RESP-OID:%s][TYPE:OCTET STRING][LENGTH:zero] - "
                   "vb value copy fail",
                   word, reqOid, respOid);
      break;
    case Answer::kValue:
      ORV_EVU_LOGD("%s Response set vb[REQ-OID:%s, RESP-OID:%s][TYPE:%d][LENGTH:%d] - gather success", word, reqOid,
                   respOid, TypeNumber(rec), rec->m_nLength);
      break;
  }
}

int CEventUnit::fAnswerGetNext(CQapData* request, CQapData* reply, const ReadMode& mode) {
  const char* word = mode.word;
  const int count = request->getVBLength();
  ST_OBJECTLIST_LNKLST_* head = m_pclLaborList != nullptr ? m_pclLaborList->fGetHeadNode() : nullptr;


  for (int i = 0; i < count; ++i) {
    size_t len = 0;
    OidParts parts{};
    const char* oid = fReadAskedOid(request, i, reply, word, &len, &parts);
    if (oid == nullptr) continue;

    if (parts.dots == 0) {
      // The bare process id: the first binding of the first labor only.
      if (head == nullptr) {
        AddNull(reply, word, oid, kNoLaborNode);
        continue;
      }
      CLaborAbstract* labor = fGatheredLabor(head, reply, word, oid, mode);
      if (labor == nullptr) continue;
      if (labor->fGetVBList() == nullptr) {
        AddNull(reply, word, oid, "not support(not found vblist)");
        continue;
      }
      LaborTablesGuard hold(labor);
      const ST_VB_LNKLST_* rec = labor->fGetVBList()->fGetHeadNode();
      if (rec == nullptr) {
        AddNull(reply, word, oid, "not support(not found vb)");
        continue;
      }
      fAnswerBelow(reply, oid, rec, mode);
      continue;
    }

    // From the first labor whose id is at least the requested one: with only a labor id the
    // first binding of the first labor that has one, else the first binding after the request.
    bool answered = false;
    for (ST_OBJECTLIST_LNKLST_* node = head; node != nullptr && !answered; node = node->m_pstNext) {
      auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
      if (node->m_nIndex < parts.labor || labor == nullptr) continue;
      fGatherOnce(labor, mode);
      CVBList* table = labor->fGetVBList();
      if (table == nullptr) continue;
      LaborTablesGuard hold(labor);
      const ST_VB_LNKLST_* rec = parts.dots == 1 ? table->fGetHeadNode() : table->fGetNextNode(oid);
      if (rec != nullptr) {
        fAnswerBelow(reply, oid, rec, mode);
        answered = true;
      }
    }
    if (!answered) AddNull(reply, word, oid, parts.dots == 1 ? "not support(not found next labor oid)" : kNoLaborNode);
  }
  return 1;
}

int CEventUnit::fAnswerWalk(CQapData* request, CQapData* reply, const ReadMode& mode) {
  const char* word = mode.word;
  const unsigned int requestId = request->getRequestID();
  long long lastId = 0;
  ST_OBJECTLIST_LNKLST_* lastNode = nullptr;
  const int count = request->getVBLength();
  for (int i = 0; i < count; ++i) {
    size_t len = 0;
    const char* oid = fReadOid(request, i, &len);
    const OidParts parts = fParseOid(oid);
    if (len > kEvuMaxOid) {
      ORV_EVU_LOGN("OID ERROR : %s Request drop [OID:%s][TYPE:NULL][LENGTH:zero] - %s", word, oid, kTooLong);
    } else if (parts.process != m_nProcessID) {
      ORV_EVU_LOGN("OID ERROR : %s Request drop [OID:%s][TYPE:NULL][LENGTH:zero] - process id not equal[current "
                   "process id : %d]",
                   word, oid, m_nProcessID);
    } else if (parts.dots == 0) {
      // One level below the process id: the labors, named by their codes. No gather.
      ST_OBJECTLIST_LNKLST_* head = m_pclLaborList != nullptr ? m_pclLaborList->fGetHeadNode() : nullptr;
      if (head == nullptr) {
        ORV_EVU_LOGN("%s request(id:%u, oid:%s) fail : not found one step down oid(labor)", word, requestId, oid);
      }
      for (ST_OBJECTLIST_LNKLST_* node = head; node != nullptr; node = node->m_pstNext) {
        auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
        if (labor == nullptr) continue;
        reply->set_vb(labor->fGetCode(), D_VB_OCTETSTRING, "");
        ORV_EVU_LOGN("OID ERROR : %s request(id:%u, oid:%s) response set vb[OID:%s][TYPE:OCTET STRING][LENGTH:zero] "
                     "- one step down oid is labor code",
                     word, requestId, oid, labor->fGetCode());
      }
    } else {
      ST_OBJECTLIST_LNKLST_* node = fFindLaborNode(parts.labor, &lastId, &lastNode);
      auto* labor = node != nullptr ? static_cast<CLaborAbstract*>(node->m_pvdData) : nullptr;
      if (node == nullptr) {
        ORV_EVU_LOGN("%s request(id:%u, labor code : %lld, oid:%s) fail : not found one step down oid(labor node is "
                     "null)",
                     word, requestId, parts.labor, oid);
      } else if (labor == nullptr) {
        ORV_EVU_LOGN("%s request(id:%u, oid:%s) fail : not found one step down oid(labor is null)", word, requestId,
                     oid);
      } else {
        fGatherOnce(labor, mode);
        CVBList* table = labor->fGetVBList();
        if (table == nullptr) {
          ORV_EVU_LOGN("%s request(id:%u, oid:%s) fail : not found one step down oid(vblist is null)", word,
                       requestId, oid);
        } else {
          // A binding below the request begins with its text and a dot. Cut before its
          // (d+1)-th dot, a binding's one-level name is the request itself: direct children
          // are answered with their values, and deeper bindings give one empty OCTET STRING
          // named by the request, only when they come before every direct child. An ordered
          // table is read only where such bindings can stand; any other, whole.
          const int depth = CountDots(oid);
          bool lastIsRequest = false;
          LaborTablesGuard hold(labor);
          int first = 0;
          int last = 0;
          table->fChildRange(oid, &first, &last);
          table->fMoveTo(first);
          for (int pos = first; pos < last; ++pos) {
            const ST_VB_LNKLST_* rec = table->fMoveNext();
            if (rec == nullptr) break;
            if (std::strncmp(rec->m_strOID, oid, len) != 0 || rec->m_strOID[len] != '.') continue;
            const int e = CountDots(rec->m_strOID);
            if (e == depth + 1) {
              lastIsRequest = true;
              fAnswerBelow(reply, oid, rec, mode);
            } else if (!lastIsRequest) {
              lastIsRequest = true;
              reply->set_vb(oid, D_VB_OCTETSTRING, "");
              ORV_EVU_LOGN("OID ERROR : %s Response set vb[REQ-OID:%s, RESP-OID:%s][TYPE:OCTET STRING][LENGTH:zero] "
                           "- one depth oid is item",
                           word, oid, oid);
            }
          }
        }
      }
    }
    if (reply->getVBLength() == 0) {
      ORV_EVU_LOGN("%s request(id:%u, oid:%s) fail : not found one step down oid(vb is null)", word, requestId, oid);
    }
  }
  return 1;
}
