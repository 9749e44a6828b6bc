// The user-event datagrams: headers, texts, tails, answers and the pairing by sender.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labors/filemon/UserEventDatagram.h"

namespace {

std::string Header(uint32_t marker, int32_t length, const char* id, uint32_t level, size_t size = 42) {
  std::string h(size, '\0');
  std::memcpy(&h[0], &marker, 4);
  std::memcpy(&h[4], &length, 4);
  std::memcpy(&h[8], id, std::min<size_t>(std::strlen(id), 30));
  if (size >= 42) std::memcpy(&h[38], &level, 4);
  return h;
}

sockaddr_in Sender(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

TEST(UserEventDatagramTest, HeadersAreDecodedAnsweredOrIgnored) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  const std::string full30(30, 'x');
  const Case cases[] = {
      {"good", Header(0x0F0F0F0F, 5, "id1", 3), 1},
      {"wrong marker", Header(0x0F0F0F0E, 5, "id1", 3), 0},
      {"short datagram", Header(0x0F0F0F0F, 5, "id1", 3, 41), 0},
      {"long datagram", Header(0x0F0F0F0F, 5, "id1", 3, 43), 0},
      {"length 0", Header(0x0F0F0F0F, 0, "id1", 3), -1},
      {"negative length", Header(0x0F0F0F0F, -4, "id1", 3), -1},
      {"length above one datagram", Header(0x0F0F0F0F, 65508, "id1", 3), -1},
      {"largest datagram", Header(0x0F0F0F0F, 65507, "id1", 3), 1},
      {"level 6", Header(0x0F0F0F0F, 5, "id1", 6), -1},
      {"unterminated id", Header(0x0F0F0F0F, 5, full30.c_str(), 5), 1},
  };
  for (const Case& c : cases) {
    UserEventHeader h;
    EXPECT_EQ(fgUserEventDecodeHeader(c.bytes.data(), c.bytes.size(), &h), c.result) << c.what;
  }
  UserEventHeader h;
  const std::string full = Header(0x0F0F0F0F, 7, full30.c_str(), 2);
  ASSERT_EQ(fgUserEventDecodeHeader(full.data(), full.size(), &h), 1);
  EXPECT_EQ(std::string(h.m_strEventID), full30);
  EXPECT_EQ(h.m_nLength, 7);
  EXPECT_EQ(h.m_nLevel, 2u);
}

TEST(UserEventDatagramTest, TextsBecomeRecordsWithLevelWordAndTails) {
  struct Case {
    const char* text;
    uint32_t level;
    int levelWords;
    const char* message;
    const char* phone;  // null: none
    const char* node;   // null: none
  };
  const Case cases[] = {
      {"disk full", 3, 1, "[MAJOR]disk full", nullptr, nullptr},
      {"disk full", 3, 0, "disk full", nullptr, nullptr},
      {"up", 0, 1, "[NORMAL]up", nullptr, nullptr},
      {"down", 5, 1, "[DOWN]down", nullptr, nullptr},
      {"t|ZARV_PHONE_LIST:010|020", 4, 0, "t", "010|020", nullptr},
      {"t|ZARV_NODEID:node7", 1, 0, "t", nullptr, "node7"},
      {"t|ZARV_PHONE_LIST:010|ZARV_NODEID:n1", 2, 1, "[MINOR]t", "010", "n1"},
      {"|ZARV_PHONE_LIST:", 0, 0, "", "", nullptr},
      {"line\r", 0, 0, "line\r", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    UserEventHeader h;
    std::strcpy(h.m_strEventID, "ev");
    h.m_nLength = static_cast<int32_t>(std::strlen(c.text));
    h.m_nLevel = c.level;
    _ST_USEREVENT_INFO rec;
    ASSERT_EQ(fgUserEventBuildRecord(h, c.text, std::strlen(c.text), std::strlen(c.text), c.levelWords, &rec), 1)
        << c.text;
    EXPECT_EQ(rec.m_strEventMsg, c.message) << c.text;
    EXPECT_STREQ(rec.m_strEventID, "ev");
    EXPECT_EQ(rec.m_nFaultNo, static_cast<int>(c.level));
    EXPECT_EQ(rec.m_nHasPhoneList, c.phone != nullptr ? 1 : 0) << c.text;
    EXPECT_EQ(rec.m_strPhoneList, c.phone != nullptr ? c.phone : "") << c.text;
    EXPECT_EQ(rec.m_nHasNodeID, c.node != nullptr ? 1 : 0) << c.text;
    EXPECT_EQ(rec.m_strNodeID, c.node != nullptr ? c.node : "") << c.text;
  }
}

TEST(UserEventDatagramTest, ShortTextIsRefusedAndLongerTextIsCutToItsLength) {
  UserEventHeader h;
  h.m_nLength = 5;
  _ST_USEREVENT_INFO rec;
  EXPECT_EQ(fgUserEventBuildRecord(h, "abcd", 4, 4, 0, &rec), -1);
  ASSERT_EQ(fgUserEventBuildRecord(h, "abcdefgh", 8, 8, 0, &rec), 1);
  EXPECT_EQ(rec.m_strEventMsg, "abcde");
  // A receive that was cut short by the buffer still counts the datagram's real size.
  EXPECT_EQ(fgUserEventBuildRecord(h, "abc", 3, 9, 0, &rec), -1);
}

TEST(UserEventDatagramTest, AnswerBytes) {
  UserEventAnswer a;
  a.m_nLength = 17;
  a.m_nResult = 1;
  char out[12];
  fgUserEventPackAnswer(a, out);
  uint32_t marker = 0;
  int32_t length = 0, result = 0;
  std::memcpy(&marker, out, 4);
  std::memcpy(&length, out + 4, 4);
  std::memcpy(&result, out + 8, 4);
  EXPECT_EQ(marker, 0x0FFF0F0Fu);
  EXPECT_EQ(length, 17);
  EXPECT_EQ(result, 1);
}

struct Fed {
  int result;
  std::vector<UserEventAnswer> answers;
  _ST_USEREVENT_INFO rec;
};

Fed Feed(CUserEventReader* r, const std::string& bytes, uint16_t port, long long nowUs, size_t whole = 0) {
  Fed f;
  f.result = r->fFeed(bytes.data(), bytes.size(), whole != 0 ? whole : bytes.size(), Sender(port), nowUs, 1, &f.rec,
                      &f.answers);
  return f;
}

TEST(UserEventDatagramTest, ReaderPairsEachHeaderWithItsOwnSendersText) {
  CUserEventReader r;
  // Wrong marker: nothing at all.
  Fed f = Feed(&r, Header(0x01020304, 4, "x", 0), 1000, 0);
  EXPECT_EQ(f.result, 0);
  EXPECT_TRUE(f.answers.empty());
  // Level 6: answered (length, 0) at once, nothing pending.
  f = Feed(&r, Header(0x0F0F0F0F, 4, "x", 6), 1000, 0);
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].m_nLength, 4);
  EXPECT_EQ(f.answers[0].m_nResult, 0);
  EXPECT_EQ(r.fPendingCount(), 0u);

  EXPECT_EQ(r.fNextExpiryUs(), -1);  // nothing waits: the receiver may wait without end

  // Two senders interleave: each text goes with its own header.
  EXPECT_EQ(Feed(&r, Header(0x0F0F0F0F, 3, "a", 1), 1001, 10).result, 0);
  EXPECT_EQ(Feed(&r, Header(0x0F0F0F0F, 4, "b", 2), 1002, 15).result, 0);
  EXPECT_EQ(r.fPendingCount(), 2u);
  EXPECT_EQ(r.fNextExpiryUs(), 10 + D_USEREVENT_PENDING_US);  // the oldest header's
  f = Feed(&r, "bbbb", 1002, 20);
  ASSERT_EQ(f.result, 1);
  EXPECT_STREQ(f.rec.m_strEventID, "b");
  EXPECT_EQ(f.rec.m_strEventMsg, "[MINOR]bbbb");
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].m_nResult, 1);
  EXPECT_EQ(ntohs(f.answers[0].m_stTo.sin_port), 1002);
  EXPECT_EQ(r.fNextExpiryUs(), 10 + D_USEREVENT_PENDING_US);
  // A short text: (length, 0) and no record.
  f = Feed(&r, "aa", 1001, 30);
  EXPECT_EQ(f.result, 0);
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].m_nLength, 3);
  EXPECT_EQ(f.answers[0].m_nResult, 0);
  EXPECT_EQ(r.fPendingCount(), 0u);
  EXPECT_EQ(r.fNextExpiryUs(), -1);
}

TEST(UserEventDatagramTest, ReaderRefusesStaleHeadersAndSendersPastTheTable) {
  CUserEventReader r;
  for (uint16_t p = 0; p < D_USEREVENT_PENDING_MAX; ++p) {
    EXPECT_TRUE(Feed(&r, Header(0x0F0F0F0F, 2, "x", 0), static_cast<uint16_t>(2000 + p), 0).answers.empty());
  }
  Fed f = Feed(&r, Header(0x0F0F0F0F, 9, "x", 0), 3000, 1);
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].m_nLength, 9);
  EXPECT_EQ(f.answers[0].m_nResult, 0);
  EXPECT_EQ(r.fPendingCount(), D_USEREVENT_PENDING_MAX);
  // Five seconds on, every waiting header gets its one refusal.
  std::vector<UserEventAnswer> answers;
  r.fExpire(D_USEREVENT_PENDING_US - 1, &answers);
  EXPECT_TRUE(answers.empty());
  r.fExpire(D_USEREVENT_PENDING_US, &answers);
  EXPECT_EQ(answers.size(), D_USEREVENT_PENDING_MAX);
  EXPECT_EQ(r.fPendingCount(), 0u);
  // The late text of an expired header is not taken as a header either.
  f = Feed(&r, "xx", 2000, D_USEREVENT_PENDING_US + 1);
  EXPECT_EQ(f.result, 0);
  EXPECT_TRUE(f.answers.empty());
}

}  // namespace
