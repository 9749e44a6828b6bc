// CEventUnit: start-up, the dispatcher, reply headers, sending, and the helpers every handler
// uses (identifiers, labor lookup, per-request gather, the record rule).
#include "unit/CEventUnit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/NStringLib.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "unit/CInfoGatherUnit.h"
#include "unit/CTCPManagerUnit.h"
#include "unit/EventUnitInternal.h"
#include "messaging/CTcpSessionList.h"
#include "unit/UnitFlags.h"

CEventUnit::CEventUnit() { g_nSETRespSkip = 0; }

CEventUnit::~CEventUnit() { std::free(m_pstrValueText); }

int CEventUnit::fSetTCPManagerUnit(CAbstractUnitIF* unit) {
  if (unit == nullptr) return 0;
  m_pclTCPManagerUnit = unit;
  return 1;
}

int CEventUnit::fGetManagerProcessID(char) { return 1; }

int CEventUnit::fInitUnit(CPropManager* pm) {
  static const char kFunc[] = "fInitUnit";
  ORV_DEBUG_STEP(30000, kEvuSource, kFunc);
  if (pm == nullptr) return 0;
  m_pclPropManager = pm;
  const int result = fDInitUnit(pm);
  ORV_DEBUG_STEP(30001, kEvuSource, kFunc);

  std::memset(m_strHomePath, 0, sizeof(m_strHomePath));
  if (fGetCurrentHomePath(m_strHomePath, sizeof(m_strHomePath)) != 1) {
    std::memset(m_strHomePath, 0, sizeof(m_strHomePath));
    ORV_EVU_LOGE("Get current process(%d) home path failed.", m_nProcessID);
  }
  ORV_DEBUG_STEP(30002, kEvuSource, kFunc);
  // Without a gather unit requests are answered from what the periodic gathers left.
  auto* unit = static_cast<CAbstractUnitIF*>(fGetUnitBuffer()->fGetObject("IGU"));
  m_pclINVInfoGatherUnit = dynamic_cast<CInfoGatherUnit*>(unit);
  ORV_DEBUG_STEP(30003, kEvuSource, kFunc);
  return result;
}

int CEventUnit::fGetCurrentHomePath(char* buf, int size) {
  static const char kFunc[] = "fGetCurrentHomePath";
  ORV_DEBUG_STEP(30010, kEvuSource, kFunc);
  if (buf == nullptr || size < 1) return 0;
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) {
    ORV_EVU_LOGE("MasterAgent.conf file not found");
    return 0;
  }
  conf->fReFresh();
  const char* masterId = conf->fGetOpt("MASTER_AGENT_ID");
  if (masterId == nullptr) return 0;

  const char* path = nullptr;
  if (NStrToLL(masterId) == m_nProcessID) {
    ORV_DEBUG_STEP(30011, kEvuSource, kFunc);
    path = conf->fGetOpt("MASTER_AGENT_HOME_PATH");
    if (path == nullptr) {
      ORV_EVU_LOGE("Master agent home path not found");
      return 0;
    }
    if (std::strlen(path) >= static_cast<size_t>(size)) {
      ORV_EVU_LOGE("Master agent home path save buffer is short");
      return 0;
    }
  } else {
    ORV_DEBUG_STEP(30012, kEvuSource, kFunc);
    char key[64];
    int n = 1;
    for (; n <= 50; ++n) {
      std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", n);
      const char* id = conf->fGetOpt(key);
      if (id != nullptr && NStrToLL(id) == m_nProcessID) break;
    }
    if (n > 50) return 0;
    std::snprintf(key, sizeof(key), "MODULE%d_AGENT_HOME_PATH", n);
    path = conf->fGetOpt(key);
    if (path == nullptr || std::strlen(path) >= static_cast<size_t>(size)) return 0;
  }
  std::snprintf(buf, static_cast<size_t>(size), "%s", path);
  return 1;
}

int CEventUnit::fSetEvent(CVorMsg* msg) {
  static const char kFunc[] = "fSetEvent";
  ORV_DEBUG_STEP(30020, kEvuSource, kFunc);
  if (msg == nullptr) return -1;
  const char* word = msg->fGetCommand();
  if (word == nullptr) word = "";
  ORV_EVU_LOGN("%s -> SetEvent CMD(%s)", fGetCode(), word);

  // The words in the order they are compared; "PUSHGET", "EVENT" and unknown words get no
  // reply and no result. RGET has two handlers, chosen by CPU_STR_GATHER.
  struct Entry {
    const char* word;
    int (CEventUnit::*handler)(CVorMsg*);
    bool real;         // g_nRealFlag is 1 around the handler
    const char* fail;  // null: no failure line
    const char* done;
  };
  static const Entry kEntries[] = {
      {"GET", &CEventUnit::fGETEvent, false, "[%s]GET event failed", "[%s]GET event success"},
      {"GETNEXT", &CEventUnit::fGETNEXTEvent, false, "[%s]GETNEXT event failed", "[%s]GETNEXT event success"},
      {"WALK", &CEventUnit::fWALKEvent, false, "[%s]WALK event failed", "[%s]WALK event success"},
      {"RESPONSE", &CEventUnit::fRESPEvent, false, nullptr, "[%s]RESPONSE event success"},
      {"SET", &CEventUnit::fSETEvent, false, "[%s]SET event failed", "[%s]SET event success"},
      {"RGET", nullptr, true, "[%s]REAL GET event failed", "[%s]REAL GET event success"},
      {"RGETNEXT", &CEventUnit::fRGETNEXTEvent, true, "[%s]REAL GETNEXT event failed",
       "[%s]REAL GETNEXT event success"},
      {"RWALK", &CEventUnit::fRWALKEvent, true, "[%s]REAL WALK event failed", "[%s]REAL WALK event success"},
  };
  const Entry* entry = nullptr;
  for (const Entry& e : kEntries) {
    if (std::strcmp(word, e.word) == 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return -1;
  auto handler = entry->handler;
  if (handler == nullptr) handler = g_nCpuStrType == 0 ? &CEventUnit::fRGETEvent : &CEventUnit::fQuorixRGETEvent;
  if (entry->real) g_nRealFlag = 1;
  const int result = (this->*handler)(msg);
  if (entry->real) g_nRealFlag = 0;
  ORV_DEBUG_STEP(30021, kEvuSource, kFunc);

  if (result == 0) {
    msg->fAddResult("FAIL", word);
    if (entry->fail != nullptr) ORV_EVU_LOGE(entry->fail, fGetCode());
    return 0;
  }
  ORV_EVU_LOGD(entry->done, fGetCode());
  msg->fAddResult("OK", word);
  return 1;
}

CQapData* CEventUnit::fCheckRequest(CVorMsg* msg, char pdu, const char* word, bool quorix) {
  CQapData* request = msg != nullptr ? msg->fGetQapData() : nullptr;
  if (request == nullptr) return nullptr;
  if (request->getPduType() != pdu) {
    if (quorix) {
      ORV_EVU_LOGE("[%s]Received pdu type(%d) is not the alternative real GET : expected pdu type(%d)", fGetCode(),
                   request->getPduType(), pdu);
    } else {
      ORV_EVU_LOGE("[%s]Received pdu type(%d) is not %s(%d)", fGetCode(), request->getPduType(), word, pdu);
    }
    return nullptr;
  }
  if (request->getVBLength() < 1) {
    ORV_EVU_LOGE("[%s]Received vb count error : %d", fGetCode(), request->getVBLength());
    return nullptr;
  }
  // The reply goes back on the request's session; the TCP manager unit always attaches one.
  if (msg->fGetSession() == nullptr) {
    ORV_EVU_LOGE("[%s]%s request(%u) has no session", fGetCode(), word, request->getRequestID());
    return nullptr;
  }
  return request;
}

const char* CEventUnit::fReadOid(const CQapData* request, int i, size_t* len) {
  m_strOid[0] = '\0';
  request->get_vb(i, m_strOid, sizeof(m_strOid), nullptr, 0);
  *len = std::strlen(m_strOid);
  if (*len < kEvuMaxOid) return m_strOid;
  // It may have been cut: read it whole into a buffer that grows until it holds it.
  m_strLongOid.assign(256, '\0');
  for (;;) {
    request->get_vb(i, &m_strLongOid[0], m_strLongOid.size(), nullptr, 0);
    *len = std::strlen(m_strLongOid.c_str());
    if (*len + 1 < m_strLongOid.size()) break;
    m_strLongOid.assign(m_strLongOid.size() * 2, '\0');
  }
  m_strLongOid.resize(*len);
  return *len > kEvuMaxOid ? m_strLongOid.c_str() : m_strOid;
}

CEventUnit::OidParts CEventUnit::fParseOid(const char* oid) {
  OidParts parts{0, NStrToLL(oid), -1};
  const char* firstDot = std::strchr(oid, '.');
  for (const char* p = firstDot; p != nullptr; p = std::strchr(p + 1, '.')) ++parts.dots;
  // NStrToLL stops at the next dot, so this reads only the labor part.
  if (firstDot != nullptr) parts.labor = NStrToLL(firstDot + 1);
  return parts;
}

ST_OBJECTLIST_LNKLST_* CEventUnit::fFindLaborNode(long long laborId, long long* lastId, ST_OBJECTLIST_LNKLST_** last) {
  if (*last != nullptr && *lastId == laborId) return *last;
  ST_OBJECTLIST_LNKLST_* node = nullptr;
  if (m_pclLaborList != nullptr && laborId >= INT32_MIN && laborId <= INT32_MAX) {
    node = m_pclLaborList->fGetNode(static_cast<int>(laborId));
  }
  *lastId = laborId;
  *last = node;
  return node;
}

void CEventUnit::fGatherOnce(CLaborAbstract* labor, const ReadMode& mode) {
  if (!mode.gatherAlways && g_nCpuStrType != 0) return;
  if (labor->fGetCheckFlag() != 0) return;
  if (m_pclINVInfoGatherUnit != nullptr) {
    if (mode.realGtr) labor->m_nRealGtrFlag = 1;
    m_pclINVInfoGatherUnit->fDInfoGather(labor);
    if (mode.realGtr) labor->m_nRealGtrFlag = 0;
  }
  labor->fSetCheckFlag(1);
}

CEventUnit::Answer CEventUnit::fAnswerRecord(CQapData* reply, const char* oid, const ST_VB_LNKLST_* rec,
                                             bool flag2HasValue) {
  if (rec->m_nGtrFlag == 0 || (rec->m_nGtrFlag == 2 && !flag2HasValue)) {
    reply->set_vb(oid, D_VB_OCTETSTRING, "");
    return Answer::kGatherFail;
  }
  const char* value = rec->m_nLength < static_cast<int>(sizeof(rec->m_strValue))
                          ? rec->m_strValue
                          : static_cast<const char*>(rec->m_pvdValue);
  // Values of the types NValueVtoA copies as they are need no conversion when the table holds
  // them ended by a zero (it always does for long values): the text is the stored value.
  const unsigned char type = static_cast<unsigned char>(rec->m_chValueType);
  const bool asStored = type == 0x04 || type == 0x06 || type == 0x40 || type == 0xC0 || type == 0xC2;
  const char* text = nullptr;
  if (asStored && value != nullptr && value[rec->m_nLength] == '\0') {
    text = value;
  } else {
    text = NValueVtoA(value, &m_pstrValueText, type, rec->m_nLength, &m_nValueTextSize);
  }
  if (text == nullptr) {
    reply->set_vb(oid, D_VB_OCTETSTRING, "");
    return Answer::kCopyFail;
  }
  if (rec->m_chValueType == D_VB_NPACKET) {
    reply->set_vb_packet(oid, text, rec->m_nLength);
  } else if (reply->set_vb(oid, rec->m_chValueType, text) < 0) {
    // A value that must be protected and can't be is never sent in clear.
    reply->set_vb(oid, D_VB_OCTETSTRING, "");
    return Answer::kCopyFail;
  }
  return Answer::kValue;
}

void CEventUnit::fStampReply(CQapData* reply, const CQapData* request, const ST_TCPSESSION_LNKLST_* session,
                             char rule) {
  reply->setSysTime(static_cast<int>(fgClockNow()));
  reply->setPduType(D_PDU_RESPONSE);
  reply->setRequestID(request->getRequestID());
  reply->setVersion(1);
  // The byte is read unsigned: a request relayed from module agent N carries N + 100, which is
  // above 127 for agents 28 to 127.
  const int m = static_cast<unsigned char>(request->getManagerID());
  if (m == 0) {
    reply->setProcessID(session->m_chRemoteProcessID);
    reply->setManagerID(0);
    return;
  }
  reply->setManagerID(static_cast<char>(m));
  if (rule == 'A' && m > 100) {
    // A request relayed from another module agent goes back to that agent.
    reply->setProcessID(static_cast<char>(m - 100));
  } else {
    reply->setProcessID(static_cast<char>(fGetManagerProcessID(static_cast<char>(m))));
  }
}

int CEventUnit::fSendQapData(CQapData* reply, ST_TCPSESSION_LNKLST_* session) {
  if (reply == nullptr) return 0;
  reply->makePacket();
  CVorMsg envelope;
  // The reply goes out as it is (lent to the envelope, which the send is done with on return).
  if (envelope.fLendQapData(reply) != 1) {
    ORV_EVU_LOGE("[%s]response message copy failed", fGetCode());
    return 0;
  }
  envelope.fSetSession(session);
  if (m_pclTCPManagerUnit == nullptr) {
    ORV_EVU_LOGE("TCP SEND MODULE is NULL");
    return 0;
  }
  envelope.fSetCommand("SEND", m_pclTCPManagerUnit->fGetCode());
  return m_pclTCPManagerUnit->fEventListen(&envelope) == -1 ? 0 : 1;
}

int CEventUnit::fFinishReply(CQapData* reply, CQapData* request, CVorMsg* msg, char rule, const char* word) {
  ST_TCPSESSION_LNKLST_* session = msg->fGetSession();
  fStampReply(reply, request, session, rule);
  const int sent = fSendQapData(reply, session);
  if (sent == 1) {
    ORV_EVU_LOGN("%s request(%u) - response send success", word, request->getRequestID());
    return 1;
  }
  ORV_EVU_LOGE("%s request(%u) - response send fail", word, request->getRequestID());
  // A failed write takes the session down; one that is still up refused the reply before its
  // first byte (above the message limit): the requester gets the error of a failed write
  // instead of no answer.
  if (session != nullptr && session->m_nConnectFlag == 1 &&
      fSendErrorEcho(request, session, rule, D_ERR_AGENT_WRITE) == 1) {
    ORV_EVU_LOGN("%s request(%u) - error reply(%d) send success", word, request->getRequestID(), D_ERR_AGENT_WRITE);
  }
  return 0;
}

int CEventUnit::fSendErrorEcho(CQapData* request, ST_TCPSESSION_LNKLST_* session, char rule, char status) {
  const char* bytes = request->makePacket();
  if (bytes == nullptr) return 0;
  CQapData echo(bytes, request->getTotalLength());
  fStampReply(&echo, request, session, rule);
  echo.setVersion(request->getVersion());
  echo.setErrorStatus(status);
  echo.setErrorIndex(0);
  const int sent = fSendQapData(&echo, session);
  // A SET's values (a password among them) do not stay in memory.
  if (request->getPduType() == D_PDU_SET && echo.getData() != nullptr) {
    ::explicit_bzero(echo.getData(), static_cast<size_t>(echo.getDataSize()));
  }
  return sent;
}

void CEventUnit::fEchoBinding(const CQapData* request, int i, CQapData* reply) {
  size_t oidLen = 0;
  const char* oid = fReadOid(request, i, &oidLen);
  int len = 0;
  const char type = request->get_vb_value_info(i, &len);
  if (len < 0) len = 0;
  m_vchValue.assign(static_cast<size_t>(len) + 1, '\0');
  if (type == D_VB_NPACKET) {
    request->get_vb(i, nullptr, 0, m_vchValue.data(), m_vchValue.size(), &len);
    reply->set_vb_packet(oid, m_vchValue.data(), len);
    return;
  }
  request->get_vb(i, nullptr, 0, m_vchValue.data(), m_vchValue.size());
  // A value that can't be protected again is not echoed in clear; the position stays.
  if (reply->set_vb(oid, type, m_vchValue.data()) < 0) reply->set_vb(oid, D_VB_NULL, "");
}
