// The configuration setter Confset: beside `sed` on a table of files, its argument errors,
// the file replaced by rename with its mode, parallel setters that lose no line, and a
// setting longer than any fixed field.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"

namespace {

const std::string kProgram = ORV_CONFSET_PROGRAM;

// Runs Confset with args in dir: exit status, standard output in *out, standard error in *err.
int RunConfset(const TempDir& dir, const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::string line = fgShellWord(kProgram);
  for (const std::string& a : args) line += " " + fgShellWord(a);
  line += " > " + fgShellWord(dir.file("out.txt")) + " 2> " + fgShellWord(dir.file("err.txt"));
  const int rc = Sh(line);
  *out = ReadFile(dir.file("out.txt"));
  *err = ReadFile(dir.file("err.txt"));
  return rc;
}

// The text of a file of n lines "L<i>=<i>".
std::string Numbered(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "L" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  return text;
}

TEST(Confset, BesideSed) {
  struct Case {
    const char* name;
    std::string before;
    std::string setting;
    std::string sedScript;  // what sed makes of the same file
    const char* rows;
  };
  std::string line12 = Numbered(20);
  line12.replace(line12.find("L12=12"), 6, "AUTO_UPGRADE_IP=10.0.0.1");
  const Case cases[] = {
      {"key on line 12", line12, "AUTO_UPGRADE_IP=192.0.2.7", "s/^\\([ \\t]*\\)AUTO_UPGRADE_IP=.*/\\1AUTO_UPGRADE_IP=192.0.2.7/",
       "update success(row num :  12) !!"},
      {"indented with blanks and tabs", "A=1\n  \t K=old\n\tK=x\nB=2\n", "K=new", "s/^\\([ \\t]*\\)K=.*/\\1K=new/",
       "update success(row num :  2 3) !!"},
      {"a longer name with the same start", "KEYX=1\nKEY=2\nKEY_B=3\n", "KEY=9", "s/^\\([ \\t]*\\)KEY=.*/\\1KEY=9/",
       "update success(row num :  2) !!"},
      {"two matching lines", "P=1\nQ=1\nP=2\n", "P=3", "s/^\\([ \\t]*\\)P=.*/\\1P=3/", "update success(row num :  1 3) !!"},
      {"key absent", Numbered(5), "NEW=v a l", "$a NEW=v a l", "add success(row num : ) !!"},
      {"a value holding = and shell text", "A=1\n", "A=$(x)=`y`;'", "s/^\\([ \\t]*\\)A=.*/\\1A=$(x)=`y`;'/",
       "update success(row num :  1) !!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string ours = dir.write("ours.conf", c.before);
    const std::string theirs = dir.write("sed.conf", c.before);
    ASSERT_EQ(Sh("sed -i " + fgShellWord(c.sedScript) + " " + fgShellWord(theirs)), 0);
    std::string out, err;
    EXPECT_EQ(RunConfset(dir, {c.setting, ours}, &out, &err), 0) << err;
    EXPECT_EQ(ReadFile(ours), ReadFile(theirs));
    EXPECT_EQ(out, "<" + c.setting + "> var-string " + c.rows + "\n");
    EXPECT_EQ(err, "");
  }
}

TEST(Confset, ArgumentAndFileErrorsChangeNothing) {
  TempDir dir;
  const std::string file = dir.write("f.conf", "A=1\n");
  const std::string usage = "error : input argument!!\nUsage : " + kProgram +
                            " <var-string:variable=value> <text file name>\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no argument", {}, 1, usage},
      {"one argument", {"A=2"}, 1, usage},
      {"three arguments", {"A=2", file, file}, 1, usage},
      {"no =", {"A2", file}, 1, usage},
      {"a line feed", {"A=2\nB=3", file}, 1, usage},
      {"a missing file", {"A=2", dir.file("missing.conf")}, 1,
       "error : not found conf file<" + dir.file("missing.conf") + ">\nUsage : " + kProgram + " <text file name>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(RunConfset(dir, c.args, &out, &err), c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(file), "A=1\n");
  }
  EXPECT_EQ(tooltest::Names(dir.path()), (std::vector<std::string>{"err.txt", "f.conf", "out.txt"}));
}

// Replaced and appended alike, the file is a new one renamed into place (a reader never finds
// it missing or half written) with the old file's mode; a last line without a newline keeps
// its own line.
TEST(Confset, RenamesACopyWithTheFilesMode) {
  TempDir dir;
  const std::string file = dir.write("MasterAgent.conf", "A=1\nB=2");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  for (const char* setting : {"A=5", "C=7"}) {
    struct stat before {}, after {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string out, err;
    EXPECT_EQ(RunConfset(dir, {setting, file}, &out, &err), 0) << err;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << setting;
    EXPECT_EQ(after.st_mode & 07777, 0600u) << setting;
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
  EXPECT_EQ(ReadFile(file), "A=5\nB=2\nC=7\n");
  EXPECT_EQ(tooltest::Names(dir.path()), (std::vector<std::string>{"MasterAgent.conf", "err.txt", "out.txt"}));
}

// Setters started together wait for each other's lock: every line they set is there.
TEST(Confset, ParallelSettersLoseNoLine) {
  TempDir dir;
  const std::string file = dir.write("f.conf", "# settings\n");
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i) {
    pids.push_back(tooltest::Start({kProgram, "K" + std::to_string(i) + "=" + std::to_string(i), file}, dir.path()));
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_TRUE(tooltest::WaitExit(pid, 60, &status));
    EXPECT_EQ(tooltest::ExitCode(status), 0);
  }
  const std::string text = ReadFile(file);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(text.find("\nK" + std::to_string(i) + "=" + std::to_string(i) + "\n"), std::string::npos) << text;
  }
  EXPECT_EQ(tooltest::Lines(text).size(), 7u);
  EXPECT_EQ(tooltest::Names(dir.path()), (std::vector<std::string>{"f.conf"}));
}

// A setting of any length is written whole.
TEST(Confset, LongSettingIsWrittenWhole) {
  TempDir dir;
  const std::string file = dir.write("f.conf", "A=1\nLONG=x\n");
  const std::string setting = "LONG=" + std::string(5000, 'v');
  std::string out, err;
  EXPECT_EQ(RunConfset(dir, {setting, file}, &out, &err), 0) << err;
  EXPECT_EQ(ReadFile(file), "A=1\n" + setting + "\n");
}

}  // namespace
