// The user-event datagrams: header decoding, the record built from a text, the tails, the
// answer bytes and the per-sender pairing of headers with texts.
#include "labors/filemon/UserEventDatagram.h"

#include <cstring>

namespace {

const char* const kLevelWords[] = {"[NORMAL]", "[INFO]", "[MINOR]", "[MAJOR]", "[CRITICAL]", "[DOWN]"};
constexpr char kPhoneTag[] = "|ZARV_PHONE_LIST:";
constexpr char kNodeTag[] = "|ZARV_NODEID:";

bool SameSender(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

UserEventAnswer Refusal(const sockaddr_in& to, int32_t length) {
  UserEventAnswer a;
  a.m_stTo = to;
  a.m_nLength = length;
  a.m_nResult = 0;
  return a;
}

}  // namespace

int fgUserEventDecodeHeader(const char* bytes, size_t size, UserEventHeader* out) {
  if (bytes == nullptr || out == nullptr || size != D_USEREVENT_HEADER_SIZE) return 0;
  uint32_t marker = 0;
  std::memcpy(&marker, bytes, 4);
  if (marker != D_USEREVENT_MARKER) return 0;
  *out = UserEventHeader{};
  std::memcpy(&out->m_nLength, bytes + 4, 4);
  std::memcpy(out->m_strEventID, bytes + 8, D_USEREVENT_ID_SIZE);
  out->m_strEventID[D_USEREVENT_ID_SIZE] = '\0';
  std::memcpy(&out->m_nLevel, bytes + 38, 4);
  if (out->m_nLength < 1 || out->m_nLength > D_USEREVENT_TEXT_MAX || out->m_nLevel > 5) return -1;
  return 1;
}

void fgUserEventSplitTails(_ST_USEREVENT_INFO* rec) {
  std::string& text = rec->m_strEventMsg;
  const size_t phone = text.find(kPhoneTag);
  if (phone != std::string::npos) {
    rec->m_nHasPhoneList = 1;
    rec->m_strPhoneList = text.substr(phone + sizeof(kPhoneTag) - 1);
    text.resize(phone);
    const size_t node = rec->m_strPhoneList.find(kNodeTag);
    if (node != std::string::npos) {
      rec->m_nHasNodeID = 1;
      rec->m_strNodeID = rec->m_strPhoneList.substr(node + sizeof(kNodeTag) - 1);
      rec->m_strPhoneList.resize(node);
    }
  }
  const size_t node = text.find(kNodeTag);
  if (node != std::string::npos) {
    rec->m_nHasNodeID = 1;
    rec->m_strNodeID = text.substr(node + sizeof(kNodeTag) - 1);
    text.resize(node);
  }
}

int fgUserEventBuildRecord(const UserEventHeader& header, const char* text, size_t got, size_t whole, int levelWords,
                           _ST_USEREVENT_INFO* out) {
  const size_t length = static_cast<size_t>(header.m_nLength);
  if (out == nullptr || header.m_nLength < 1 || whole < length || got < length || text == nullptr) return -1;
  *out = _ST_USEREVENT_INFO{};
  std::memcpy(out->m_strEventID, header.m_strEventID, sizeof(out->m_strEventID));
  out->m_nFaultNo = static_cast<int>(header.m_nLevel);
  const size_t used = ::strnlen(text, length);
  out->m_strEventMsg.reserve(used + 11);
  if (levelWords != 0 && header.m_nLevel <= 5) out->m_strEventMsg = kLevelWords[header.m_nLevel];
  out->m_strEventMsg.append(text, used);
  fgUserEventSplitTails(out);
  return 1;
}

void fgUserEventPackAnswer(const UserEventAnswer& answer, char out[D_USEREVENT_ANSWER_SIZE]) {
  const uint32_t marker = D_USEREVENT_ANSWER_MARKER;
  std::memcpy(out, &marker, 4);
  std::memcpy(out + 4, &answer.m_nLength, 4);
  std::memcpy(out + 8, &answer.m_nResult, 4);
}

void CUserEventReader::fExpire(long long nowUs, std::vector<UserEventAnswer>* answers) {
  size_t kept = 0;
  for (size_t i = 0; i < m_vPending.size(); ++i) {
    const Pending& p = m_vPending[i];
    if (nowUs - p.m_lSinceUs >= D_USEREVENT_PENDING_US || nowUs < p.m_lSinceUs) {
      answers->push_back(Refusal(p.m_stFrom, p.m_stHeader.m_nLength));
    } else {
      m_vPending[kept++] = p;
    }
  }
  m_vPending.resize(kept);
}

long long CUserEventReader::fNextExpiryUs() const {
  long long first = -1;
  for (const Pending& p : m_vPending) {
    const long long at = p.m_lSinceUs + D_USEREVENT_PENDING_US;
    if (first < 0 || at < first) first = at;
  }
  return first;
}

int CUserEventReader::fFeed(const char* bytes, size_t got, size_t whole, const sockaddr_in& from, long long nowUs,
                            int levelWords, _ST_USEREVENT_INFO* rec, std::vector<UserEventAnswer>* answers) {
  fExpire(nowUs, answers);
  for (size_t i = 0; i < m_vPending.size(); ++i) {
    if (!SameSender(m_vPending[i].m_stFrom, from)) continue;
    const UserEventHeader header = m_vPending[i].m_stHeader;
    m_vPending.erase(m_vPending.begin() + static_cast<long>(i));
    UserEventAnswer answer;
    answer.m_stTo = from;
    answer.m_nLength = header.m_nLength;
    const int built = fgUserEventBuildRecord(header, bytes, got, whole, levelWords, rec);
    answer.m_nResult = built == 1 ? 1 : 0;
    answers->push_back(answer);
    return built == 1 ? 1 : 0;
  }
  if (got != whole) return 0;
  UserEventHeader header;
  const int decoded = fgUserEventDecodeHeader(bytes, got, &header);
  if (decoded == 0) return 0;
  if (decoded < 0) {
    answers->push_back(Refusal(from, header.m_nLength));
    return 0;
  }
  if (m_vPending.size() >= D_USEREVENT_PENDING_MAX) {
    answers->push_back(Refusal(from, header.m_nLength));
    return 0;
  }
  m_vPending.push_back(Pending{from, header, nowUs});
  return 0;
}
