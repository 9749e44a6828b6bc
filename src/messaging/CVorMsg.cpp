// The unit message envelope: splitting command and path, results, the attached message copy.
#include "messaging/CVorMsg.h"

#include <cstdlib>
#include <cstring>

#include "common/LogCall.h"

namespace {

// Text lists keep insertion order and allow equal keys (the key is the piece's number).
CObjectList* NewTextList() { return new CObjectList(D_LIST_APPEND, 1000000000L, 1); }

unsigned int ReadBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<unsigned int>(u[0]) << 24) | (static_cast<unsigned int>(u[1]) << 16) |
         (static_cast<unsigned int>(u[2]) << 8) | u[3];
}

}  // namespace

CVorMsg::CVorMsg()
    : m_pclListResult(NewTextList()),
      m_pclListExplain(NewTextList()),
      m_pclListCommand(NewTextList()),
      m_pclListViaPath(NewTextList()) {
  fSetCmdSplit("|");
}

CVorMsg::~CVorMsg() {
  fFreeAll();
  delete m_pclListResult;
  delete m_pclListExplain;
  delete m_pclListCommand;
  delete m_pclListViaPath;
  if (!m_bQapDataLent) delete m_pclQapData;
}

int CVorMsg::fSetCmdSplit(const char* sep) {
  if (sep == nullptr) return 0;
  size_t len = strnlen(sep, sizeof(m_strCmdSplit));
  if (len < 1 || len >= sizeof(m_strCmdSplit)) return 0;
  ++m_nCommandStamp;
  memcpy(m_strCmdSplit, sep, len);
  m_strCmdSplit[len] = '\0';
  return static_cast<int>(len);
}

void CVorMsg::fFreeTexts(CObjectList* list) {
  for (ST_OBJECTLIST_LNKLST_* node = list->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    free(node->m_pvdData);
  }
  list->fFreeAll();
}

void CVorMsg::fAppendText(CObjectList* list, const char* text, size_t len) {
  char* copy = static_cast<char*>(malloc(len + 1));
  if (copy == nullptr) return;
  memcpy(copy, text, len);
  copy[len] = '\0';
  ST_OBJECTLIST_LNKLST_ node{};
  node.m_nIndex = static_cast<int>(list->fGetNodeCnt()) + 1;
  node.m_pvdData = copy;
  if (list->fAddNode(&node) != 1) free(copy);
}

// Appends every piece of text between occurrences of sep (empty pieces too); returns the
// number of pieces held. An absent text gives none.
int CVorMsg::fSplit(CObjectList* list, const char* text, const char* sep) {
  if (text != nullptr) {
    size_t seplen = strlen(sep);
    const char* start = text;
    for (const char* hit; (hit = strstr(start, sep)) != nullptr; start = hit + seplen) {
      fAppendText(list, start, static_cast<size_t>(hit - start));
    }
    fAppendText(list, start, strlen(start));
  }
  list->fMoveFirst();
  return static_cast<int>(list->fGetNodeCnt());
}

int CVorMsg::fSetCommand(const char* command, const char* path) {
  ++m_nCommandStamp;
  fFreeTexts(m_pclListViaPath);
  fFreeTexts(m_pclListCommand);
  m_nCmdPathCount = fSplit(m_pclListViaPath, path, "|");
  m_nCmdPathPosition = 0;
  m_nCmdTokenCount = fSplit(m_pclListCommand, command, m_strCmdSplit);
  m_nCmdPosition = 0;
  return m_nCmdTokenCount;
}

char* CVorMsg::fNextText(CObjectList* list, int count, int* position) {
  if (*position >= count) return nullptr;
  ST_OBJECTLIST_LNKLST_* node = list->fMoveNext();
  if (node == nullptr) return nullptr;
  ++*position;
  return static_cast<char*>(node->m_pvdData);
}

char* CVorMsg::fGetCommand() { return fNextText(m_pclListCommand, m_nCmdTokenCount, &m_nCmdPosition); }

char* CVorMsg::fGetCmdPath() { return fNextText(m_pclListViaPath, m_nCmdPathCount, &m_nCmdPathPosition); }

int CVorMsg::fAddResult(const char* result, const char* explain) {
  ++m_nResultCount;
  if (result == nullptr) result = "";
  if (explain == nullptr) explain = "";
  fAppendText(m_pclListResult, result, strlen(result));
  fAppendText(m_pclListExplain, explain, strlen(explain));
  return 1;
}

char* CVorMsg::fGetResult(int n) {
  if (n < 1 || n > m_pclListResult->fGetNodeCnt()) return nullptr;
  ST_OBJECTLIST_LNKLST_* node = m_pclListResult->fGetHeadNode();
  for (int i = 1; i < n && node != nullptr; ++i) node = node->m_pstNext;
  return node != nullptr ? static_cast<char*>(node->m_pvdData) : nullptr;
}

int CVorMsg::fRemoveResult() {
  fFreeTexts(m_pclListResult);
  fFreeTexts(m_pclListExplain);
  return 1;
}

int CVorMsg::fRewind() {
  fRemoveResult();
  m_nResultCount = 0;
  m_pclListCommand->fMoveFirst();
  m_pclListViaPath->fMoveFirst();
  m_nCmdPosition = 0;
  m_nCmdPathPosition = 0;
  return 1;
}

int CVorMsg::fFreeAll() {
  ++m_nCommandStamp;
  fRemoveResult();
  fFreeTexts(m_pclListCommand);
  fFreeTexts(m_pclListViaPath);
  m_nResultCount = 0;
  m_nCmdTokenCount = 0;
  m_nCmdPosition = 0;
  m_nCmdPathCount = 0;
  m_nCmdPathPosition = 0;
  return 1;
}

bool CVorMsg::fWholeMessage(CQapData* msg, const char* who) {
  if (msg == nullptr) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "%s: no message to attach", who);
    return false;
  }
  // A serialised message carries its own total length in header bytes 1 to 4; a message
  // that was never serialised holds only a zeroed scratch header and is refused rather than
  // attached as an empty stub. So is one holding fewer bytes than that length (a header read
  // alone, a cut message): the copy never reads past what the message holds.
  const char* bytes = msg->getData();
  int total = msg->getTotalLength();
  if (bytes == nullptr || total < D_QAP_HEADER_SIZE || msg->getDataSize() < total ||
      ReadBE32(bytes + 1) != static_cast<unsigned int>(total)) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "%s: message refused, not serialised whole (length %d, %d bytes held)",
             who, total, msg->getDataSize());
    return false;
  }
  return true;
}

void CVorMsg::fHoldQapData(CQapData* msg, bool lent) {
  if (!m_bQapDataLent && m_pclQapData != msg) delete m_pclQapData;  // its own message lent back stays
  m_pclQapData = msg;
  m_bQapDataLent = lent;
}

int CVorMsg::fSetQapData(CQapData* msg) {
  if (!fWholeMessage(msg, "fSetQapData")) return -1;
  fHoldQapData(new CQapData(msg->getData(), msg->getTotalLength()), false);
  return 1;
}

int CVorMsg::fLendQapData(CQapData* msg) {
  if (!fWholeMessage(msg, "fLendQapData")) return -1;
  fHoldQapData(msg, true);
  return 1;
}

CVorMsg* CVorMsgCache::fGet(const char* command, const char* path) {
  constexpr size_t kMaxEntries = 16;
  if (command != nullptr && path != nullptr) {
    for (Entry& e : m_vEntries) {
      if (e.command != command || e.path != path) continue;
      // A unit that set another command or separator on the envelope: set it afresh.
      if (e.msg->fCommandStamp() != e.stamp) {
        e.msg->fFreeAll();
        e.msg->fSetCommand(command, path);
        e.stamp = e.msg->fCommandStamp();
      } else {
        e.msg->fRewind();
      }
      return e.msg.get();
    }
    if (m_vEntries.size() < kMaxEntries) {
      m_vEntries.push_back(Entry{command, path, std::make_unique<CVorMsg>(), 0});
      Entry& e = m_vEntries.back();
      e.msg->fSetCommand(command, path);
      e.stamp = e.msg->fCommandStamp();
      return e.msg.get();
    }
  }
  if (!m_pclSpare) m_pclSpare = std::make_unique<CVorMsg>();
  m_pclSpare->fFreeAll();
  m_pclSpare->fSetCommand(command, path);
  return m_pclSpare.get();
}
