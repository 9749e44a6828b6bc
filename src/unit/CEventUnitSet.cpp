// CEventUnit: SET, handed binding by binding to the labors' fSetOID, and RESPONSE, offered to
// every labor.
#include <cstdio>
#include <cstring>

#include "common/CObjectList.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/SocketDump.h"
#include "unit/EventUnitInternal.h"
#include "messaging/CTcpSessionList.h"
#include "unit/UnitFlags.h"

namespace {

constexpr char kSetError = 8;

// Tells the labor which session the message came from: its key, index and remote process id.
void HandOrigin(CLaborAbstract* labor, ST_TCPSESSION_LNKLST_* session) {
  labor->fSetSessionInfo(session != nullptr ? session->m_pstrManagerKey : nullptr);
  if (session != nullptr) {
    labor->fSetSessionOrigin(session->m_nIndex, session->m_chRemoteProcessID);
  } else {
    labor->fSetSessionOrigin(-1, -1);
  }
}

}  // namespace

int CEventUnit::fSETEvent(CVorMsg* msg) {
  CQapData* request = fCheckRequest(msg, D_PDU_SET, "SET", false);
  if (request == nullptr) return 0;
  ST_TCPSESSION_LNKLST_* session = msg->fGetSession();
  const int count = request->getVBLength();

  CQapData reply;
  ORV_EVU_LOGN("[%s]SET Response setting(request vb count:%d)....", fGetCode(), count);
  long long lastId = 0;
  ST_OBJECTLIST_LNKLST_* lastNode = nullptr;
  int r = 0;
  int i = 0;
  // Once a binding failed, the reply keeps reporting it: a later success does not clear it.
  bool failed = false;
  auto fail = [&](int index) {
    reply.setErrorStatus(kSetError);
    reply.setErrorIndex(static_cast<unsigned char>(index % 256));
    failed = true;
  };

  for (;;) {
    size_t len = 0;
    const char* oid = fReadOid(request, i, &len);
    const OidParts parts = fParseOid(oid);
    const char* reason = nullptr;
    ST_OBJECTLIST_LNKLST_* node = nullptr;
    char otherProcess[96];
    if (len > kEvuMaxOid) {
      reason = "oid is too long";
    } else if (parts.dots == 0 && parts.process == m_nProcessID) {
      reason = "oid is short(process id)";
    } else if (parts.process != m_nProcessID) {
      std::snprintf(otherProcess, sizeof(otherProcess), "process id not equal[current process id : %d]",
                    m_nProcessID);
      reason = otherProcess;
    } else if (parts.dots == 1) {
      reason = "oid is short(labor id)";
    } else if ((node = fFindLaborNode(parts.labor, &lastId, &lastNode)) == nullptr) {
      reason = "not support(not found labor node)";
    } else if (node->m_pvdData == nullptr) {
      reason = "not support(not found labor)";
    }

    if (reason != nullptr) {
      // Refused by its identifier: reported and echoed once; r stays as the last labor left it.
      fail(i + 1);
      ORV_EVU_LOGE("OID ERROR : SET Response set head [OID:%s][ERROR-STATUS:%d][ERROR-INDEX:%d] - %s", oid,
                   reply.getErrorStatus(), reply.getErrorIndex(), reason);
      fEchoBinding(request, i, &reply);
    } else {
      auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
      int taken = 0;
      HandOrigin(labor, session);
      r = labor->fSyncSetOID(request, i, &taken, &reply);
      // A labor never takes more bindings than remain.
      if (taken < 0) taken = 0;
      if (taken > count - i) taken = count - i;
      if (r == -1 || r == 0) {
        fail(taken + i + 1);
        ORV_EVU_LOGN("OID ERROR : SET Response set head [OID:%s][ERROR-STATUS:%d][ERROR-INDEX:%d] - %s", oid,
                     reply.getErrorStatus(), reply.getErrorIndex(),
                     r == -1 ? "not support(not found manager item)" : "set fail");
      } else {
        r = 1;
        if (!failed) {
          reply.setErrorStatus(0);
          reply.setErrorIndex(0);
        }
        ORV_EVU_LOGD("SET event success [OID:%s][SET INDEX:%d][SET COUNT:%d]", oid, i + 1, taken);
      }
      if (taken >= 1) i += taken - 1;
    }
    if (r != 1 || i + 1 >= count) break;
    ++i;
  }
  // Bindings after the stop go back unchanged.
  for (int j = i + 1; j < count; ++j) fEchoBinding(request, j, &reply);

  if (g_nSETRespSkip != 0) {
    g_nSETRespSkip = 0;
    ORV_EVU_LOGN("SET request(%u) - response send skip.", request->getRequestID());
    return 1;
  }
  // The reply echoes the values set (a password among them): the dumps show its header only,
  // and its bytes are zeroed once it is sent.
  int sent = 0;
  {
    CSocketDumpHidden hidden;
    sent = fFinishReply(&reply, request, msg, 'B', "SET");
  }
  if (reply.getData() != nullptr) ::explicit_bzero(reply.getData(), static_cast<size_t>(reply.getDataSize()));
  return sent;
}

int CEventUnit::fRESPEvent(CVorMsg* msg) {
  CQapData scratch;
  CQapData* response = msg != nullptr ? msg->fGetQapData() : nullptr;
  if (response == nullptr) return 0;
  if (response->getPduType() != D_PDU_RESPONSE) {
    ORV_EVU_LOGE("[%s]Received pdu type(%d) is not RESPONSE(%d)", fGetCode(), response->getPduType(),
                 D_PDU_RESPONSE);
    return 0;
  }
  ST_TCPSESSION_LNKLST_* session = msg->fGetSession();
  int taken = 0;
  int result = 0;
  if (m_pclLaborList == nullptr) return 0;
  for (ST_OBJECTLIST_LNKLST_* node = m_pclLaborList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
    if (labor == nullptr) continue;
    HandOrigin(labor, session);
    result = labor->fSyncSetOID(response, 0, &taken, &scratch);
  }
  return result;
}
