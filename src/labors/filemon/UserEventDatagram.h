// The user-event datagrams: the 42-byte header, the text datagram with its tails, the 12-byte
// answer, and the reader that pairs each header with the next datagram of the same sender.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t D_USEREVENT_MARKER = 0x0F0F0F0F;
constexpr uint32_t D_USEREVENT_ANSWER_MARKER = 0x0FFF0F0F;
constexpr size_t D_USEREVENT_HEADER_SIZE = 42;
constexpr size_t D_USEREVENT_ANSWER_SIZE = 12;
constexpr size_t D_USEREVENT_ID_SIZE = 30;
// The largest payload of one IPv4 datagram: no text can be longer.
constexpr int D_USEREVENT_TEXT_MAX = 65507;
// Headers waiting for their text: at most this many senders, each for at most this long.
constexpr size_t D_USEREVENT_PENDING_MAX = 64;
constexpr long long D_USEREVENT_PENDING_US = 5000000;

// One received event: its queue number, id (zero-terminated), level 0 to 5, the text behind its level word with
// the tails cut off, and the phone list and node id the tails carried (has flags 1 when present).
struct _ST_USEREVENT_INFO {
  int m_nIndex = 0;  // running number the queue gives it, 1 to 2000
  char m_strEventID[D_USEREVENT_ID_SIZE + 1] = {};
  int m_nFaultNo = 0;
  std::string m_strEventMsg;
  std::string m_strPhoneList;
  std::string m_strNodeID;
  int m_nHasPhoneList = 0;
  int m_nHasNodeID = 0;
};

// An answer to send: the 12 bytes go to m_stTo.
struct UserEventAnswer {
  sockaddr_in m_stTo{};
  int32_t m_nLength = 0;
  int32_t m_nResult = 0;
};

// A decoded header.
struct UserEventHeader {
  char m_strEventID[D_USEREVENT_ID_SIZE + 1] = {};
  int32_t m_nLength = 0;
  uint32_t m_nLevel = 0;
};

// Decodes a header datagram of size bytes. 1 a header whose text should follow; 0 not a header
// (wrong size or marker: no answer at all); -1 a header to refuse with (length, 0): length
// below 1 or above D_USEREVENT_TEXT_MAX, or level above 5. *out is filled in the 1 and -1 cases.
int fgUserEventDecodeHeader(const char* bytes, size_t size, UserEventHeader* out);

// Builds the record of header from its text datagram: got bytes at text, whole the datagram's
// real size (the receive may have cut it). 1 with *out filled; -1 when the datagram is shorter
// than announced. A longer datagram gives its first m_nLength bytes. levelWords 1 puts the level
// word ("[MAJOR]"...) in front of the text. The text ends at its first zero byte, if any.
int fgUserEventBuildRecord(const UserEventHeader& header, const char* text, size_t got, size_t whole, int levelWords,
                           _ST_USEREVENT_INFO* out);

// Splits the tails "|ZARV_PHONE_LIST:" and "|ZARV_NODEID:" off rec's text.
void fgUserEventSplitTails(_ST_USEREVENT_INFO* rec);

// The 12 answer bytes of answer into out (host byte order).
void fgUserEventPackAnswer(const UserEventAnswer& answer, char out[D_USEREVENT_ANSWER_SIZE]);

// Pairs headers with texts by sender. Owned and used by one thread (the receiver); no lock.
// Every header that decodes with the right marker and size gets exactly one answer: refused at
// once, (length, 1) with its text, (length, 0) for a short text, a text that did not come within
// D_USEREVENT_PENDING_US, or a full table of senders.
class CUserEventReader {
 public:
  CUserEventReader() { m_vPending.reserve(D_USEREVENT_PENDING_MAX); }

  // One datagram of whole bytes (got of them at bytes) from from, at monotonic time nowUs.
  // Appends what is to be answered to *answers. 1 with *rec filled when an event is complete,
  // 0 otherwise. levelWords as fgUserEventBuildRecord.
  int fFeed(const char* bytes, size_t got, size_t whole, const sockaddr_in& from, long long nowUs, int levelWords,
            _ST_USEREVENT_INFO* rec, std::vector<UserEventAnswer>* answers);
  // Answers (length, 0) every header older than D_USEREVENT_PENDING_US at nowUs and forgets it.
  void fExpire(long long nowUs, std::vector<UserEventAnswer>* answers);
  size_t fPendingCount() const { return m_vPending.size(); }
  // The monotonic time at which fExpire answers the oldest header; -1 when none waits.
  long long fNextExpiryUs() const;

 private:
  struct Pending {
    sockaddr_in m_stFrom;
    UserEventHeader m_stHeader;
    long long m_lSinceUs;
  };
  std::vector<Pending> m_vPending;
};
