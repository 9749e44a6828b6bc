// The user and group name caches: the first name of an id wins, names are cut to 63
// characters, empty fields of the account files count, and a fill agrees with getent.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "labors/filemon/CNameCacheList.h"
#include "support/TempDir.h"

namespace {

TEST(NameCache, AddKeepsFirstNameOrderAndCut) {
  CUidToNameList list;
  EXPECT_EQ(list.fAddUidName(1000, "alice"), 1);
  EXPECT_EQ(list.fAddUidName(0, "root"), 1);
  EXPECT_EQ(list.fAddUidName(0, "toor"), 0);
  EXPECT_EQ(list.fAddUidName(500, "50%s%n"), 1);
  const std::string longName(70, 'n');
  EXPECT_EQ(list.fAddUidName(7, longName.c_str()), 1);
  EXPECT_EQ(list.fGetNodeCnt(), 4);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 100);
  EXPECT_STREQ(list.fGetUserName(0), "root");
  EXPECT_STREQ(list.fGetUserName(500), "50%s%n");
  EXPECT_EQ(std::string(list.fGetUserName(7)), longName.substr(0, 63));
  EXPECT_EQ(list.fGetUserName(1), nullptr);
  EXPECT_EQ(list.fGetIndex("alice"), 1000);
  EXPECT_EQ(list.fGetIndex("nobody"), -1);
  // Ascending by id whatever the order of the adds.
  std::string order;
  list.fMoveFirst();
  while (_ST_UIDTONAME_INFO* node = list.fMoveNext()) order += std::to_string(node->m_lUID) + " ";
  EXPECT_EQ(order, "0 7 500 1000 ");
  EXPECT_EQ(list.fDelFile(500), 1);
  EXPECT_EQ(list.fDelFile(500), 0);
  EXPECT_EQ(list.fGetUserNode(500), nullptr);
  EXPECT_EQ(list.fAddUidName(500, "again"), 1);
  EXPECT_STREQ(list.fGetUserName(500), "again");
  EXPECT_EQ(list.fClearUidList(), 4);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
  EXPECT_EQ(list.fAddUidName(0, "toor"), 1);
}

TEST(NameCache, AccountFileLines) {
  struct Case {
    const char* line;
    long id;              // looked up after the fill
    const char* name;     // expected name of id, null for none
  };
  const Case cases[] = {
      {"root:x:0:0:root:/root:/bin/bash", 0, "root"},
      {"user::1000:1001:User:/home/user:/bin/sh", 1000, "user"},
      {"nofields", 1001, nullptr},
      {"two:fields", 1001, nullptr},
      {"bad:x:12ab:0::/:", 12, nullptr},
      {"+::::::", 0, nullptr},
      {"grp:x:42:alice,bob", 42, "grp"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.write("passwd", std::string(c.line) + "\n");
    CUidToNameList list;
    ASSERT_EQ(fgReadAccountFile(path.c_str(), &list), 1);
    const char* got = list.fGetUserName(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << c.line;
    } else {
      EXPECT_STREQ(got, c.name) << c.line;
    }
  }
}

TEST(NameCache, FirstOfDuplicateIdsAndMissingFile) {
  TempDir dir;
  const std::string gecos(700, 'g');
  const std::string path = dir.write("passwd", "root:x:0:0::/root:/bin/sh\ntoor:x:0:0::/root:/bin/sh\n"
                                               "long:x:9:9:" + gecos + ":/home/long:/bin/sh\nlast:x:10:10::/:");
  CUidToNameList users;
  ASSERT_EQ(fgReadAccountFile(path.c_str(), &users), 1);
  EXPECT_STREQ(users.fGetUserName(0), "root");
  EXPECT_STREQ(users.fGetUserName(9), "long");
  EXPECT_STREQ(users.fGetUserName(10), "last");
  EXPECT_EQ(users.fGetNodeCnt(), 3);
  CGidToNameList groups;
  EXPECT_EQ(fgReadAccountFile(dir.file("group").c_str(), &groups), -1);
  EXPECT_EQ(groups.fGetNodeCnt(), 0);
}

// The fill of this machine's account files agrees with what getent reads from them.
TEST(NameCache, AgreesWithGetent) {
  for (const char* database : {"passwd", "group"}) {
    const std::string command = std::string("getent -s files ") + database;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<long, std::string> expected;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
      std::string text(line);
      const size_t a = text.find(':'), b = text.find(':', a + 1), c = text.find(':', b + 1);
      const long id = std::stol(text.substr(b + 1, c - b - 1));
      expected.emplace(id, text.substr(0, a).substr(0, 63));
    }
    pclose(pipe);
    ASSERT_FALSE(expected.empty());
    const std::string path = std::string("/etc/") + database;
    if (std::string(database) == "passwd") {
      CUidToNameList list;
      ASSERT_EQ(fgReadAccountFile(path.c_str(), &list), 1);
      for (const auto& e : expected) EXPECT_STREQ(list.fGetUserName(e.first), e.second.c_str());
      EXPECT_EQ(static_cast<size_t>(list.fGetNodeCnt()), expected.size());
    } else {
      CGidToNameList list;
      ASSERT_EQ(fgReadAccountFile(path.c_str(), &list), 1);
      for (const auto& e : expected) EXPECT_STREQ(list.fGetGroupName(e.first), e.second.c_str());
      EXPECT_EQ(static_cast<size_t>(list.fGetNodeCnt()), expected.size());
    }
  }
}

}  // namespace
