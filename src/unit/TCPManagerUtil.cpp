// Helpers of the TCP manager unit.
#include "unit/TCPManagerUtil.h"

#include <openssl/crypto.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/SocketSettings.h"
#include "unit/UnitLog.h"

CSessionTag::CSessionTag(const ST_TCPSESSION_LNKLST_* session) {
  if (session == nullptr) {
    std::snprintf(m_strText, sizeof m_strText, "no session");
    return;
  }
  std::snprintf(m_strText, sizeof m_strText, "INDEX:%d, PROCESS-ID:%d, IP:%.39s, PORT:%d", session->m_nIndex,
                session->m_chRemoteProcessID, session->m_strManagerIP, session->m_nManagerPort);
}

int fgKeyEqual(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  const size_t n = std::strlen(a);
  if (n != std::strlen(b)) return 0;
  return CRYPTO_memcmp(a, b, n) == 0 ? 1 : 0;
}

int fgSocketGone(int fd) {
  if (fd < 1) return 1;
  struct pollfd p = {fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
}

void fgFreeSessionRecord(ST_TCPSESSION_LNKLST_** record) {
  if (*record == nullptr) return;
  std::free((*record)->m_pstrManagerKey);
  delete (*record)->m_pclClientSocket;
  delete *record;
  *record = nullptr;
}

char* fgDupText(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

void fgCopyField(char* field, size_t size, const char* text) {
  if (size == 0) return;
  std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

int fgAuthPacketKey(CQapData* packet, char** key) {
  *key = nullptr;
  int length = 0;
  const char type = packet->getVBLength() > 0 ? packet->get_vb_value_info(0, &length) : 0;
  if (packet->getPduType() != D_PDU_AUTH) {
    ORV_TCP_LOGE("Authentication failed : received packet pdu type(%d) is not authentication type(%d)",
                 packet->getPduType(), D_PDU_AUTH);
    return -1;
  }
  if (packet->getVBLength() != 1) {
    ORV_TCP_LOGE("Authentication failed : received packet vb count error(%d)", packet->getVBLength());
    return -1;
  }
  if (type != D_VB_OCTETSTRING) {
    ORV_TCP_LOGE("Authentication failed : received packet key value type(%d) is not authentication key value type(%d)",
                 type, D_VB_OCTETSTRING);
    return -1;
  }
  if (length <= 0) {
    ORV_TCP_LOGE("Authentication failed : received packet key value length error(%d)", length);
    return -1;
  }
  // The length is what the peer claims the opened key has. Keys have at most 255
  // characters: one more is kept, so that a longer key still equals none, and a claim of
  // megabytes costs nothing.
  constexpr int kKeyKept = 256;
  std::vector<char> text(static_cast<size_t>(length < kKeyKept ? length : kKeyKept) + 1, '\0');
  char oid[128] = {};
  packet->get_vb(0, oid, sizeof oid, text.data(), text.size());
  *key = fgDupText(text.data());
  return *key != nullptr ? 1 : -1;
}
