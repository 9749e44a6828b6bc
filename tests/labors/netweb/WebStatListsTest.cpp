// The web monitor's statistics lists and their top selection: keyed adds in order of first
// appearance, cut texts, the maximum count, positional inserts, and selections checked against
// fixed tables and against a full sort of random sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "labors/netweb/WebTopSelect.h"

namespace {

std::vector<std::string> Ips(const CWebIPList& list) {
  std::vector<std::string> out;
  for (const _ST_IP_INFO* r = list.fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    out.push_back(std::string(r->m_strIP) + "=" + std::to_string(r->m_nCount));
  }
  return out;
}

template <class List>
std::vector<long> Keys(const List& list) {
  std::vector<long> out;
  for (auto* r = list.fGetHeadNode(); r != nullptr; r = r->m_pstNext) out.push_back(List::fKeyValue(*r));
  return out;
}

TEST(WebStatLists, IpCountsKeepOrderOfFirstAppearance) {
  CWebIPList ips;
  for (const char* ip : {"10.0.0.10", "10.0.0.1", "10.0.0.10", "192.0.2.5", "10.0.0.10"}) EXPECT_EQ(ips.fAddIP(ip), 1);
  EXPECT_EQ(Ips(ips), (std::vector<std::string>{"10.0.0.10=3", "10.0.0.1=1", "192.0.2.5=1"}));
  EXPECT_EQ(ips.fGetNodeCnt(), 3);
  EXPECT_EQ(ips.fAddIP(nullptr), -1);
  EXPECT_STREQ(ips.fGetErrorMsg(), "[-1] Add node is NULL");
}

TEST(WebStatLists, LongIpv6TextsStayApartAndLongerOnesAreCut) {
  CWebIPList ips;
  const std::string v6a = "2001:db8:1234:5678:9abc:def0:ffff:192.168.100.1";  // 47 characters
  const std::string v6b = "2001:db8:1234:5678:9abc:def0:ffff:192.168.100";    // 45
  const std::string v6c = "2001:db8:1234:5678:9abc:def0:ffff:192.168.101";
  for (const std::string& ip : {v6a, v6b, v6c}) EXPECT_EQ(ips.fAddIP(ip.c_str()), 1);
  // The first is cut to its first 45 characters, which is the second.
  EXPECT_EQ(Ips(ips), (std::vector<std::string>{v6b + "=2", v6c + "=1"}));
}

TEST(WebStatLists, UrlSumsAndTheCutAtTheLongestUrl) {
  CWebUrlList urls;
  EXPECT_EQ(urls.fAddURL("/a", 100, 2), 1);
  EXPECT_EQ(urls.fAddURL("/b", 7, 1), 1);
  EXPECT_EQ(urls.fAddURL("/a", 50, 3), 1);
  const std::string longA = "/" + std::string(3000, 'x');
  const std::string longB = "/" + std::string(2046, 'x') + "tail";
  EXPECT_EQ(urls.fAddURL(longA.c_str(), 1, 1), 1);
  EXPECT_EQ(urls.fAddURL(longB.c_str(), 1, 1), 1);
  ASSERT_EQ(urls.fGetNodeCnt(), 3);
  const _ST_WEBURL_INFO* a = urls.fGetHeadNode();
  EXPECT_STREQ(a->m_pstrURL, "/a");
  EXPECT_EQ(a->m_nCount, 2);
  EXPECT_EQ(a->m_ullTSize, 150u);
  EXPECT_EQ(a->m_ullRTime, 5u);
  const _ST_WEBURL_INFO* cut = urls.fGetEndNode();
  EXPECT_EQ(std::string(cut->m_pstrURL), longA.substr(0, 2047));
  EXPECT_EQ(cut->m_nCount, 2);
  EXPECT_EQ(urls.fDeleteNode("/a"), 1);
  EXPECT_EQ(urls.fDeleteNode("/a"), 0);
  EXPECT_EQ(urls.fAddURL("/a", 1, 1), 1);  // the index forgot it: a new record at the end
  EXPECT_STREQ(urls.fGetEndNode()->m_pstrURL, "/a");
  EXPECT_EQ(urls.fGetEndNode()->m_nCount, 1);
}

TEST(WebStatLists, DistinctSizesAndTimesKeepTheirFirstUrlAndIp) {
  CWebDataTransferList sizes;
  EXPECT_EQ(sizes.fAddURLTransfer("/a", 500, "10.0.0.1"), 1);
  EXPECT_EQ(sizes.fAddURLTransfer("/b", 500, "10.0.0.2"), 0);
  EXPECT_EQ(sizes.fAddURLTransfer("/c", 20, "10.0.0.3"), 1);
  ASSERT_EQ(sizes.fGetLinkedListCnt(), 2);
  EXPECT_STREQ(sizes.fGetHeadNode()->m_pstrURL, "/a");
  EXPECT_STREQ(sizes.fGetHeadNode()->m_pstrIP, "10.0.0.1");
  EXPECT_EQ(sizes.fGetNode("/c"), sizes.fGetEndNode());
  EXPECT_EQ(sizes.fGetNode("/b"), nullptr);

  CWebResponseList times;
  EXPECT_EQ(times.fAddURLResponse("/x", 3, "::1"), 1);
  EXPECT_EQ(times.fAddURLResponse("/y", 3, "::2"), 0);
  EXPECT_EQ(times.fAddURLResponse(nullptr, 4, nullptr), 1);
  EXPECT_STREQ(times.fGetEndNode()->m_pstrURL, "");
  EXPECT_EQ(times.fDeleteNode("/x"), 1);
  EXPECT_EQ(times.fAddURLResponse("/y", 3, "::2"), 1);  // its time is free again
  EXPECT_EQ(times.fClearLinkedList(), 2);
  EXPECT_EQ(times.fGetHeadNode(), nullptr);
  EXPECT_EQ(times.fAddURLResponse("/z", 4, "::3"), 1);
}

TEST(WebStatLists, NewKeysPastTheMaximumAreRefusedAndCounted) {
  CWebIPList ips(2);
  EXPECT_EQ(ips.fAddIP("a"), 1);
  EXPECT_EQ(ips.fAddIP("b"), 1);
  EXPECT_EQ(ips.fAddIP("c"), 0);
  EXPECT_EQ(ips.fAddIP("d"), 0);
  EXPECT_EQ(ips.fAddIP("a"), 1);  // known keys still count
  EXPECT_EQ(Ips(ips), (std::vector<std::string>{"a=2", "b=1"}));
  EXPECT_EQ(ips.fGetRefusedCnt(), 2);
  EXPECT_EQ(ips.fFreeAll(), 2);
  EXPECT_EQ(ips.fGetRefusedCnt(), 0);
  EXPECT_EQ(ips.fAddIP("c"), 1);

  CWebUrlList urls(1);
  EXPECT_EQ(urls.fAddURL("/a", 1, 1), 1);
  EXPECT_EQ(urls.fAddURL("/b", 1, 1), 0);
  CWebDataTransferList sizes(1);
  EXPECT_EQ(sizes.fAddURLTransfer("/a", 1, "ip"), 1);
  EXPECT_EQ(sizes.fAddURLTransfer("/a", 2, "ip"), 0);
  EXPECT_EQ(sizes.fGetRefusedCnt(), 1);
}

TEST(WebStatLists, PositionalInsertAndLimit) {
  CWebDataTransferList list;
  _ST_WEB_DATA_TRANSFER_INFO r{};
  char url[] = "/u";
  char ip[] = "1.2.3.4";
  r.m_pstrURL = url;
  r.m_pstrIP = ip;
  // (size, position) → the list's sizes after the insert.
  const struct {
    int size;
    long position;
    std::vector<long> after;
  } steps[] = {
      {5, 1, {5}}, {7, 1, {7, 5}}, {6, 2, {7, 6, 5}}, {1, 9, {7, 6, 5, 1}}, {9, 4, {7, 6, 5, 9, 1}},
  };
  for (const auto& step : steps) {
    r.m_nTransferSize = step.size;
    ASSERT_EQ(list.fAddNode(&r, step.position), 1);
    EXPECT_EQ(Keys(list), step.after) << step.size;
  }
  EXPECT_NE(list.fGetHeadNode()->m_pstrURL, url);  // an own copy
  EXPECT_STREQ(list.fGetHeadNode()->m_pstrIP, "1.2.3.4");
  EXPECT_EQ(list.fGetLimit(2), 6);
  EXPECT_EQ(list.fGetLimit(6), 1);
  EXPECT_EQ(list.fAddNode(nullptr, 1), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
}

// A transfer list whose records carry the given sizes, each with its own URL "/<i>".
void FillSizes(CWebDataTransferList& list, const std::vector<int>& sizes) {
  for (size_t i = 0; i < sizes.size(); ++i) {
    _ST_WEB_DATA_TRANSFER_INFO r{};
    std::string url = "/" + std::to_string(i);
    r.m_pstrURL = url.data();
    r.m_nTransferSize = sizes[i];
    ASSERT_EQ(list.fAddNode(&r, list.fGetNodeCnt() + 1), 1);
  }
}

TEST(WebTopSelect, EdgeCaseTable) {
  const struct {
    const char* name;
    std::vector<int> source;
    std::vector<long> target;
  } cases[] = {
      {"falling", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"rising", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"equal", {5, 5, 5}, {5, 5, 5}},
      {"empty", {}, {}},
      // Past the window a record below the threshold (here the tenth largest, 3) is passed
      // over; a falling run never sets the threshold, so its small records are appended.
      {"threshold", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"appended", {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 1, 30}, {30, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 1}},
  };
  for (const auto& c : cases) {
    CWebDataTransferList source, target;
    FillSizes(source, c.source);
    ASSERT_EQ(fQSort2(source, target), 1);
    EXPECT_EQ(Keys(target), c.target) << c.name;
  }
  // Among equal keys the later source record stands first.
  CWebDataTransferList source, target;
  FillSizes(source, {5, 5, 5});
  fQSort2(source, target);
  EXPECT_STREQ(target.fGetHeadNode()->m_pstrURL, "/2");
  EXPECT_STREQ(target.fGetEndNode()->m_pstrURL, "/0");
  EXPECT_EQ(target.fGetLimit(5), 1);
}

TEST(WebTopSelect, IpAndUrlCountsShowTheirTenLargest) {
  // With a window of five the 50, seventh in the source, would find the first five places
  // taken and be passed over, leaving the 1 as the sixth row.
  CWebIPList ips, top;
  const std::vector<int> counts = {100, 99, 98, 97, 96, 1, 50, 40, 2, 3, 30, 4};
  for (size_t i = 0; i < counts.size(); ++i) {
    const std::string ip = "10.0.0." + std::to_string(i);
    for (int k = 0; k < counts[i]; ++k) ips.fAddIP(ip.c_str());
  }
  ASSERT_EQ(fQSort(ips, top), 1);
  std::vector<long> keys = Keys(top);
  keys.resize(10);
  EXPECT_EQ(keys, (std::vector<long>{100, 99, 98, 97, 96, 50, 40, 30, 4, 3}));

  CWebUrlList urls, urlTop;
  urls.fAddURL("", 1, 1);  // an empty URL is shown only when it is the first record
  urls.fAddURL("", 1, 1);
  urls.fAddURL("/a", 1, 1);
  urls.fAddURL("/b", 1, 1);
  for (int k = 0; k < 3; ++k) urls.fAddURL("/c", 1, 1);
  ASSERT_EQ(fQSort(urls, urlTop), 1);
  std::vector<std::string> order;
  for (auto* r = urlTop.fGetHeadNode(); r != nullptr; r = r->m_pstNext) order.push_back(r->m_pstrURL);
  EXPECT_EQ(order, (std::vector<std::string>{"/c", "", "/b", "/a"}));
}

TEST(WebTopSelect, RandomSourcesMatchAFullSort) {
  std::mt19937 rng(64);
  for (int round = 0; round < 300; ++round) {
    const int len = static_cast<int>(rng() % 60);
    const int spread = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 5 : 1000));
    std::vector<int> sizes(static_cast<size_t>(len));
    for (int& v : sizes) v = 1 + static_cast<int>(rng() % static_cast<unsigned>(spread));
    CWebResponseList source, target;
    for (size_t i = 0; i < sizes.size(); ++i) {
      _ST_WEB_RESPONSE_INFO r{};
      char url[] = "/r";
      r.m_pstrURL = url;
      r.m_nResponseTime = sizes[i];
      ASSERT_EQ(source.fAddNode(&r, 1000), 1);
    }
    ASSERT_EQ(fQSort3(source, target), 1);
    std::vector<long> expected(sizes.begin(), sizes.end());
    std::sort(expected.begin(), expected.end(), std::greater<long>());
    expected.resize(std::min<size_t>(expected.size(), 10));
    std::vector<long> got = Keys(target);
    ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), std::greater<long>())) << round;
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected) << "round " << round;
  }
}

}  // namespace
