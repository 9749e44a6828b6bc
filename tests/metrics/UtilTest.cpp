// Reader base and utilities: kernel release record, counter shares, conversions, file
// reading, the record list and the user-name cache.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSList.h"
#include "metrics/CSSUtil.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

TEST(ReaderBase, VersionRecordLivesWhileReadersDo) {
  ASSERT_EQ(CMM_INIT_Info::m_nNObjs, 0);
  {
    CMM_INIT_Info a;
    CMM_INIT_Info b;
    EXPECT_EQ(CMM_INIT_Info::m_nNObjs, 2);
    ASSERT_NE(CMM_INIT_Info::m_pstOsVersion, nullptr);
    struct utsname un;
    ASSERT_EQ(uname(&un), 0);
    ST_OS_VERSION want;
    fgParseOsRelease(un.release, &want);
    EXPECT_EQ(a.fMLinux_Major(), want.l_nMajorNum);
    EXPECT_EQ(a.fMLinux_Minor(), want.l_nMinorNum);
    // The setter changes one reader's view only.
    b.fSetOsVersion(2, 4, 21);
    EXPECT_EQ(b.fMLinux_Minor(), 4);
    EXPECT_EQ(a.fMLinux_Minor(), want.l_nMinorNum);
    EXPECT_EQ(CMM_INIT_Info::m_pstOsVersion->l_nMinorNum, want.l_nMinorNum);
  }
  EXPECT_EQ(CMM_INIT_Info::m_nNObjs, 0);
  EXPECT_EQ(CMM_INIT_Info::m_pstOsVersion, nullptr);
}

TEST(SSUtil, CpuSharesAreTenthsOfAPercent) {
  struct Case {
    unsigned long long delta[3];
    int total;
    unsigned long long out[3];
  } cases[] = {
      {{0, 0, 0}, 1, {0, 0, 0}},
      {{3, 0, 1}, 4, {750, 0, 250}},
      {{1, 1, 1}, 3, {333, 333, 333}},
      {{2, 1, 0}, 3, {667, 333, 0}},
  };
  CSSUtil util;
  for (const Case& c : cases) {
    unsigned long long old[3] = {100, 200, 300};
    unsigned long long now[3] = {100 + c.delta[0], 200 + c.delta[1], 300 + c.delta[2]};
    unsigned long long out[3] = {9, 9, 9};
    EXPECT_EQ(util.fGetCpuPct(3, out, now, old), c.total);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i], c.out[i]);
      EXPECT_EQ(old[i], now[i]);
    }
  }
  unsigned long long x = 5;
  EXPECT_EQ(util.fGetCpuPct(0, &x, &x, &x), 1);
}

TEST(SSUtil, AdditionTakesDeltasAsThirtyTwoBitInts) {
  CSSUtil util;
  long old[3] = {10, 4294967290L, 50};
  long now[3] = {15, 4294967300L, 40};
  int out[3];
  EXPECT_EQ(util.fGetAddition(3, out, now, old), 5 + 10 - 10);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[2], -10);
  EXPECT_EQ(old[1], 4294967300L);
  EXPECT_EQ(util.fGetAddition(0, out, now, old), 0);
}

TEST(SSUtil, PagesToKilobytes) {
  CSSUtil util;
  util.m_nPGShift = 2;  // 4096-byte pages
  EXPECT_EQ(util.fPage2k(100), 400u);
  util.m_nPGShift = 6;  // 65536-byte pages
  EXPECT_EQ(util.fPage2k(100), 6400u);
  util.m_nPGShift = -1;  // 512-byte pages
  EXPECT_EQ(util.fPage2k(100), 50u);
  EXPECT_EQ(CSSUtil().m_nPGShift, 2);  // this machine's 4096-byte pages
}

TEST(SSUtil, DurationAndLocalTimeTexts) {
  struct Case {
    int seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"},        {59, "00:00:59"},          {60, "00:01:00"},
               {3599, "00:59:59"},     {3600, "01:00:00"},        {86399, "23:59:59"},
               {86400, "1 days 00:00:00"}, {90061, "1 days 01:01:01"}, {-5, "00:00:00"}};
  CSSUtil util;
  for (const Case& c : cases) EXPECT_STREQ(util.fFormatTime(c.seconds), c.text) << c.seconds;
  EXPECT_STREQ(util.fGetLocalTime(1700000000), "2023-11-14 22:13:20");  // TZ=UTC
}

TEST(SSUtil, ElapsedTimeFollowsTheClock) {
  ScopedManualClock clock(1000);
  CSSUtil util;
  EXPECT_DOUBLE_EQ(util.fGetElapsedTime(), 1000.0);  // first call: since the epoch
  clock.clock.advance(2.5);
  EXPECT_NEAR(util.fGetElapsedTime(), 2.5, 1e-9);
}

TEST(SSUtil, FileToBufferCutsAndJoinsCommandLines) {
  TempDir dir;
  std::string cmdline = dir.write("1234/cmdline", std::string("sleep\0" "10\0", 9));
  char buf[64];
  EXPECT_EQ(CSSUtil::fFile2Buff(cmdline.c_str(), buf, sizeof(buf)), 9);
  EXPECT_STREQ(buf, "sleep 10 ");
  std::string plain = dir.write("plain", "abcdefghij");
  EXPECT_EQ(CSSUtil::fFile2Buff(plain.c_str(), buf, 5), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(CSSUtil::fFile2Buff(dir.file("missing").c_str(), buf, sizeof(buf)), 0);
}

TEST(SSUtil, FileToStringReadsWholeFiles) {
  TempDir dir;
  std::string big(200000, 'x');
  big.back() = 'y';
  std::string path = dir.write("big", big);
  std::string out;
  EXPECT_EQ(CSSUtil::fFile2Str(path.c_str(), &out), 200000);
  EXPECT_EQ(out, big);
  EXPECT_EQ(CSSUtil::fFile2Str(dir.write("empty", "").c_str(), &out), 0);
  EXPECT_EQ(CSSUtil::fFile2Str(dir.file("missing").c_str(), &out), 0);
  EXPECT_TRUE(out.empty());
  // A /proc file reports size 0 and is still read whole.
  EXPECT_GT(CSSUtil::fFile2Str("/proc/self/status", &out), 0);
  EXPECT_NE(out.find("VmRSS"), std::string::npos);
}

TEST(SSUtil, BoundedCopyAndTokenSkip) {
  char dest[6];
  EXPECT_EQ(CSSUtil::fStr2Str(dest, "abcdef", sizeof(dest)), 5);
  EXPECT_STREQ(dest, "abcde");
  EXPECT_EQ(CSSUtil::fStr2Str(dest, "ab", sizeof(dest)), 2);
  EXPECT_STREQ(dest, "ab");
  EXPECT_EQ(CSSUtil::fStr2Str(dest, "", sizeof(dest)), 0);
  const char* text = "  cpu0 12 34";
  EXPECT_STREQ(CSSUtil::fSkipToken(text), " 12 34");
  EXPECT_STREQ(CSSUtil::fSkipToken("word"), "");
}

namespace {
struct Rec {
  int key;
  char name[8];
};
int MatchKey(const void* record, const void* key) {
  return static_cast<const Rec*>(record)->key == *static_cast<const int*>(key) ? 1 : 0;
}
}  // namespace

TEST(SSList, KeepsCopiesInInsertOrder) {
  CSSList list;
  EXPECT_EQ(list.fSlGetHeadNode(), nullptr);
  Rec r = {1, "one"};
  ASSERT_NE(list.fSlInsert(&r, sizeof(r), nullptr), nullptr);
  r = {2, "two"};
  list.fSlInsert(&r, sizeof(r), nullptr);
  r = {3, "three"};
  list.fSlInsert(&r, sizeof(r), nullptr);
  std::strcpy(r.name, "changed");
  EXPECT_EQ(list.fSlNList(), 3);
  std::string order;
  for (ST_SSNODE_T* n = list.fSlGetHeadNode(); n != nullptr; n = n->m_pstNext) {
    order += static_cast<Rec*>(fgSsNodeData(n))->name;
    order += ",";
  }
  EXPECT_EQ(order, "one,two,three,");
  int key = 2;
  ST_SSNODE_T* hit = list.fSlSearch(&key, sizeof(key), MatchKey);
  ASSERT_NE(hit, nullptr);
  EXPECT_STREQ(static_cast<Rec*>(fgSsNodeData(hit))->name, "two");
  key = 9;
  EXPECT_EQ(list.fSlSearch(&key, sizeof(key), MatchKey), nullptr);
  list.fSlDeleteAll();
  EXPECT_EQ(list.fSlNList(), 0);
  EXPECT_EQ(list.fSlGetHeadNode(), nullptr);
  r = {4, "four"};
  list.fSlInsert(&r, sizeof(r), nullptr);  // the tail starts over after a delete
  EXPECT_EQ(static_cast<Rec*>(fgSsNodeData(list.fSlGetHeadNode()))->key, 4);
}

TEST(SSUser, OneUidPerSlot) {
  CSSUser users;
  EXPECT_STREQ(users.fUserName(0), "root");
  EXPECT_EQ(CSSUser::fHashIt(133), 5);
  EXPECT_EQ(CSSUser::fHashIt(-133), 5);
  EXPECT_EQ(users.fAdd2Hash(5, "five"), 5);
  EXPECT_STREQ(users.fUserName(5), "five");  // from the cache
  EXPECT_EQ(users.fAdd2Hash(5, "other"), 5);
  EXPECT_STREQ(users.fUserName(5), "five");  // a held uid keeps its name
  users.fAdd2Hash(133, "x133");              // same slot: replaces uid 5
  EXPECT_STREQ(users.fUserName(133), "x133");
  EXPECT_STRNE(users.fUserName(5), "five");  // looked up anew
  EXPECT_STREQ(users.fUserName(1234567890), "1234567");  // no entry: the number, cut to 7
  EXPECT_EQ(users.fIsHashEmpty(127), 1);
}
