// The install-path finder: the cut of a found path, the password-file fields, the search rules
// as one table over small home trees (folders passed over, name and path matches, accounts,
// links that loop), the first match beside `find -L` with the same pruning, and the program
// with its script writing swfind.dat.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/swfind/SwFind.h"
#include "ToolTest.h"

namespace {

using tooltest::Sh;

const std::string kProgram = ORV_SWFIND_PROGRAM;

// Lays out entries below root: "d PATH" a folder, "f PATH" a file, "l PATH TARGET" a symbolic
// link (paths are host paths, without the root).
void Lay(const TempDir& tmp, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    const std::string path = e.substr(2, e.find(' ', 2) - 2);
    if (e[0] == 'd') {
      ASSERT_EQ(Sh("mkdir -p '" + tmp.path() + path + "'"), 0) << e;
    } else if (e[0] == 'f') {
      tmp.write(path.substr(1), "x");
    } else {
      ASSERT_EQ(Sh("mkdir -p \"$(dirname '" + tmp.path() + path + "')\""), 0) << e;
      ASSERT_EQ(::symlink(e.substr(e.find(' ', 2) + 1).c_str(), (tmp.path() + path).c_str()), 0) << e;
    }
  }
}

std::string FindAll(const TempDir& tmp, int* rc = nullptr) {
  CSwFind find(tmp.path());
  const std::string outFile = tmp.file("out.txt");
  FILE* out = std::fopen(outFile.c_str(), "w");
  const int got = find.fRun(out);
  std::fclose(out);
  if (rc != nullptr) *rc = got;
  return ReadFile(outFile);
}

TEST(SwFindPath, CutsTrailingComponents) {
  struct Case {
    const char* path;
    int token;
    int rc;
    const char* cut;
  } cases[] = {
      {"/u/app/bin/tnsping", 0, 1, "/u/app/bin/"},
      {"/u/app/bin/tnsping", 1, 1, "/u/app/"},
      {"/u01/app/oracle/product/10.2/bin/tnsping.old", 1, 1, "/u01/app/oracle/product/10.2/"},
      {"/a/b/c/d/e/f/g", 4, 1, "/a/b/"},
      {"/a/tnsping", 0, -1, "/a/tnsping"},  // one "/" counted: too close to the root
      {"//tmadmin", 1, -1, "//tmadmin"},      // the first character is never looked at
      {"tnsping", 0, -1, "tnsping"},
      {"/a/b/c", 7, 1, "/a/b/c"},  // no position reaches the count: nothing is cut
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(fMakePath(path, c.token), c.rc) << c.path << " " << c.token;
    EXPECT_EQ(path, c.cut) << c.path << " " << c.token;
  }
}

TEST(SwFindPath, PasswdFieldsCountEmptyOnes) {
  std::string user, home;
  EXPECT_EQ(fgSwPasswdFields("oracle:x:500:500::/u01/app/oracle:/bin/sh", &user, &home), 1);
  EXPECT_EQ(user, "oracle");
  EXPECT_EQ(home, "/u01/app/oracle");
  EXPECT_EQ(fgSwPasswdFields("oracle:x:500:500::", &user, &home), 1);  // the sixth field is empty
  EXPECT_EQ(home, "");
  EXPECT_EQ(fgSwPasswdFields("oracle:x:500:500:/u01", &user, &home), 0);
  EXPECT_EQ(user, "oracle");
  EXPECT_EQ(fgSwPasswdFields("", &user, &home), -1);
}

TEST(SwFindTable, AccountsFoldersAndLinks) {
  const std::string longHome = "/h/" + std::string(140, 'o');
  struct Case {
    const char* name;
    std::string passwd;
    std::vector<std::string> entries;
    std::string expected;
  } cases[] = {
      {"OracleHome", "root:x:0:0:root:/root:/bin/sh\noracle:x:500:500:Oracle:/u01/app/oracle:/bin/sh\n",
       {"f /u01/app/oracle/product/10.2/bin/tnsping"}, "ORACLE|/u01/app/oracle/product/10.2/\n"},
      {"DocsAndLibraryNeverEntered", "oracle:x:500:500:Oracle:/u01/app/oracle:/bin/sh\n",
       {"f /u01/app/oracle/docs/bin/tnsping", "f /u01/app/oracle/library/bin/tnsping",
        "f /u01/app/oracle/lib/bin/tnsping", "f /u01/app/oracle/man1/bin/tnsping"},
       "ORACLE|NULL\n"},
      {"OtherAccountPrintsNothing", "oracle2:x:501:501::/u01/app/oracle:/bin/sh\n",
       {"f /u01/app/oracle/bin/tnsping"}, ""},
      {"PathContainsMatchesOldCopy", "oracle:x:500:500::/u01/app/oracle:/bin/sh\n",
       {"f /u01/app/oracle/10g/bin/tnsping.old"}, "ORACLE|/u01/app/oracle/10g/\n"},
      {"TwoAccountsEachPrint",
       "oracle:x:500:500::/u01/app/oracle:/bin/sh\ndaemon:x:2:2::/:/bin/sh\noracle:x:502:502::/u02/ora:/bin/sh\n",
       {"f /u01/app/oracle/a/bin/tnsping", "f /u02/ora/b/bin/tnsping"},
       "ORACLE|/u01/app/oracle/a/\nORACLE|/u02/ora/b/\n"},
      {"LinkLoopEnds", "oracle:x:500:500::/u01/app/oracle:/bin/sh\n",
       {"d /u01/app/oracle/x/y", "l /u01/app/oracle/x/y/up ../..", "l /u01/app/oracle/x/y/top ../../../../..",
        "l /u01/app/oracle/x/self .", "l /u01/app/oracle/x/dangling /nowhere"},
       "ORACLE|NULL\n"},
      {"LinkedInstallTreeFound", "oracle:x:500:500::/u01/app/oracle:/bin/sh\n",
       {"f /opt/ora10/bin/tnsping", "d /u01/app/oracle", "l /u01/app/oracle/current ../../../opt/ora10"},
       "ORACLE|/u01/app/oracle/current/\n"},
      {"EmptyCommentField", "oracle:x:500:500::/u01/app/oracle:/bin/sh\n", {"f /u01/app/oracle/p/bin/tnsping"},
       "ORACLE|/u01/app/oracle/p/\n"},
      {"FewerThanSixFields", "oracle:x:500:500:/u01/app/oracle\n", {"f /u01/app/oracle/p/bin/tnsping"},
       "ORACLE|NULL\n"},
      {"HomeMissing", "sybase:x:600:600::/home/nosuch:/bin/sh\n", {}, "SYBASE|NULL\n"},
      {"LongHomeKeptWhole", "sybase:x:600:600::" + longHome + ":/bin/sh\n", {"f " + longHome + "/s/bin/isql"},
       "SYBASE|" + longHome + "/s/\n"},
      {"NameMatchRows", "weblogic:x:1:1::/bea:/bin/sh\ntuxedo:x:2:2::/tux:/bin/sh\n",
       {"f /bea/wl/registry.xml.bak", "f /bea/wl9/registry.xml", "f /tux/t8/bin/tmadmin"},
       "WEBLOGIC|/bea/wl9/\nTUXEDO|/tux/t8/\n"},
      {"DeepRows",
       "websphere:x:1:1::/was:/bin/sh\njeus:x:2:2::/jeus:/bin/sh\n",
       {"f /was/AppServer/properties/com/ibm/websphere/product.xml",
        "f /jeus/j6/UninstallerData/.com.zerog.registry.xml"},
       "WEBSPHERE|/was/AppServer/\nJEUS|/jeus/j6/\n"},
      {"MatchTooCloseToRoot", "weblogic:x:1:1::/w:/bin/sh\n", {"f /w/registry.xml"}, "WEBLOGIC|NULL\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    tmp.write("etc/passwd", c.passwd);
    Lay(tmp, c.entries);
    int rc = 0;
    EXPECT_EQ(FindAll(tmp, &rc), c.expected) << c.name;
    EXPECT_EQ(rc, 1) << c.name;
  }
}

TEST(SwFindTable, TwoAncestorLinksEndQuickly) {
  // Without entering each folder once, two links to the home make 2^40 paths.
  TempDir tmp;
  tmp.write("etc/passwd", "oracle:x:500:500::/home/oracle:/bin/sh\n");
  Lay(tmp, {"d /home/oracle/a/b", "l /home/oracle/a/b/one /home/oracle", "l /home/oracle/a/b/two ../..",
            "f /home/oracle/z/bin/tnsping"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FindAll(tmp), "ORACLE|/home/oracle/z/\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(SwFindTable, MissingPasswdIsAnError) {
  TempDir tmp;
  int rc = 0;
  EXPECT_EQ(FindAll(tmp, &rc), "");
  EXPECT_EQ(rc, -1);
}

// The first match of the search beside find -L with the same folders pruned, cut as the search
// cuts, for every product row over one tree that holds several candidates and a link loop.
TEST(SwFindBeside, FirstMatchEqualsFind) {
  TempDir tmp;
  const std::string home = "/home/sw";
  std::vector<std::string> entries = {"l /home/sw/loop/up ..", "f /home/sw/docs/bin/tnsping",
                                      "l /home/sw/linked ../../opt/tree"};
  for (size_t i = 0; i < g_nSwProductCount; ++i) {
    const std::string sought = g_stSwProducts[i].sought;
    for (const char* at : {"/k1/", "/k2/deep/", "/lib1/"}) entries.push_back("f " + home + at + "v/" + sought);
    entries.push_back("f /opt/tree/w/" + sought);
  }
  Lay(tmp, entries);
  std::string prune;
  for (const char* p : {"doc", "man", "help", "include", "manual", "locale", "samples", "udataobj", "cobinclude",
                        "lib"}) {
    prune += std::string(prune.empty() ? "" : " -o") + " -name '" + p + "*'";
  }
  for (size_t i = 0; i < g_nSwProductCount; ++i) {
    const SwProduct& p = g_stSwProducts[i];
    const std::string test = p.mode == 1 ? "-name '" + std::string(p.sought) + "'"
                                         : "-path '*" + std::string(p.sought) + "*'";
    const std::string cmd = "find -L '" + tmp.path() + home + "' \\(" + prune + " \\) -prune -o " + test +
                            " -print -quit 2>/dev/null > '" + tmp.file("find.out") + "'";
    Sh(cmd);
    std::string expected = tooltest::Lines(ReadFile(tmp.file("find.out"))).at(0).substr(tmp.path().size());
    ASSERT_EQ(fMakePath(expected, p.token), 1) << p.tag;
    CSwFind find(tmp.path());
    std::string got;
    EXPECT_EQ(find.fFindFile(home, p.sought, p.token, p.mode, &got), 1) << p.tag;
    EXPECT_EQ(got, expected) << p.tag;
  }
}

// The program from the agent's bin folder through its script: the list lands whole in
// ../aproc/shell/swfind.dat.
TEST(SwFindProgram, ScriptWritesListWhole) {
  TempDir tmp;
  ASSERT_EQ(Sh("mkdir -p '" + tmp.file("bin/shell/LINUX") + "' '" + tmp.file("aproc/shell") + "'"), 0);
  ASSERT_EQ(Sh("cp '" + kProgram + "' '" + tmp.file("bin/swfind") + "' && cp '" ORV_SOURCE_DIR
               "/dist/tree/TAVAgent/bin/shell/LINUX/swfind.sh' '" + tmp.file("bin/shell/LINUX/") + "'"),
            0);
  tmp.write("aproc/shell/swfind.dat", "OLD|/old/\n");
  EXPECT_EQ(Sh("cd '" + tmp.file("bin") + "' && ./shell/LINUX/swfind.sh"), 0);
  // This host's own password file: its lines are those of the program on the same file.
  const std::string list = ReadFile(tmp.file("aproc/shell/swfind.dat"));
  EXPECT_EQ(list.find("OLD|"), std::string::npos);
  EXPECT_EQ(Sh("cd '" + tmp.file("bin") + "' && ./swfind > ../direct.txt; test $? -eq 1"), 0);
  EXPECT_EQ(list, ReadFile(tmp.file("direct.txt")));
  EXPECT_EQ(tooltest::Names(tmp.file("aproc/shell")), std::vector<std::string>{"swfind.dat"});
}

}  // namespace
