// CTcpSessionList: adding takes over key and socket, removing frees them.
#include "messaging/CTcpSessionList.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void ReleaseSession(ST_TCPSESSION_LNKLST_& r) {
  std::free(r.m_pstrManagerKey);
  r.m_pstrManagerKey = nullptr;
  delete r.m_pclClientSocket;
  r.m_pclClientSocket = nullptr;
}

}  // namespace

int CTcpSessionKey::compare(Key a, Key b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return std::strcmp(a, b);
}

int CTcpSessionList::fAddNode(ST_TCPSESSION_LNKLST_* l_pstAddNode) {
  if (l_pstAddNode == nullptr) return CLinkedList::fAddNode(nullptr);
  ST_TCPSESSION_LNKLST_ copy = *l_pstAddNode;
  copy.m_nAliveCheck = 1;
  copy.m_nAliveResponseCheck = 0;
  copy.m_nAliveResponseCheckCount = 0;
  const int result = CLinkedList::fAddNode(&copy);
  if (result == 1) {
    l_pstAddNode->m_pstrManagerKey = nullptr;
    l_pstAddNode->m_pclClientSocket = nullptr;
  }
  return result;
}

int CTcpSessionList::fDeleteNode(char* l_pstrManagerKey) {
  if (l_pstrManagerKey == nullptr) {
    return fDeleteMatching([](const ST_TCPSESSION_LNKLST_& r) { return r.m_pstrManagerKey == nullptr; },
                           ReleaseSession);
  }
  // The text may be a session's own key, which the removal frees: match against a copy.
  const std::string key(l_pstrManagerKey);
  return fDeleteMatching(
      [&key](const ST_TCPSESSION_LNKLST_& r) {
        return r.m_pstrManagerKey != nullptr && std::strcmp(r.m_pstrManagerKey, key.c_str()) == 0;
      },
      ReleaseSession);
}

int CTcpSessionList::fDeleteNode(char l_chRemoteProcessID) {
  return fDeleteMatching(
      [l_chRemoteProcessID](const ST_TCPSESSION_LNKLST_& r) { return r.m_chRemoteProcessID == l_chRemoteProcessID; },
      ReleaseSession);
}

int CTcpSessionList::fDeleteMarked() {
  int removed = 0;
  for (const ST_TCPSESSION_LNKLST_* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
    if (node->m_nDropMark != 0) ++removed;
  }
  if (removed > 0) fDeleteMatching([](const ST_TCPSESSION_LNKLST_& r) { return r.m_nDropMark != 0; }, ReleaseSession);
  return removed;
}

int CTcpSessionList::fFreeAll() {
  for (ST_TCPSESSION_LNKLST_* node = m_pstHead; node != nullptr; node = node->m_pstNext) ReleaseSession(*node);
  return CLinkedList::fFreeAll();
}

ST_TCPSESSION_LNKLST_* CTcpSessionList::fGetNode(char* l_pstrManagerKey) const {
  for (ST_TCPSESSION_LNKLST_* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
    if (node->m_nDropMark == 0 && CTcpSessionKey::compare(node->m_pstrManagerKey, l_pstrManagerKey) == 0) return node;
  }
  return nullptr;
}

ST_TCPSESSION_LNKLST_* CTcpSessionList::fGetNode(char l_chRemoteProcessID) const {
  for (ST_TCPSESSION_LNKLST_* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
    if (node->m_nDropMark == 0 && node->m_chRemoteProcessID == l_chRemoteProcessID) return node;
  }
  return nullptr;
}
