// The Windows installer launcher: its portable part on this system (the working directory
// rule, the command line, the JAVA_HOME prompt over streams), and the Windows program under
// wine: one wine prefix for the run, the cases in sequence, each under a 120-second limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"
#include "tools/wininstall/WinInstall.h"

namespace {

const char kPrompt[] = "\nEnter JAVA_HOME (ex:C:/jdk1.4.2_02) :\n";

TEST(WinInstall, WorkDirAndCommandLine) {
  struct Case {
    const char* exe;
    const char* base;
    const char* dir;
  };
  for (const Case& c : {Case{"C:\\app\\wininstall.exe", "wininstall.exe", "C:\\app\\"},
                        Case{"C:\\app\\Release\\wininstall.exe", "wininstall.exe", "C:\\app\\"},
                        Case{"C:\\app\\Debug\\wininstall.exe", "wininstall.exe", "C:\\app\\"},
                        Case{"C:\\Release\\x\\Debug\\wininstall.exe", "wininstall.exe", "C:\\Release\\x\\"},
                        Case{"C:\\app\\wininstall.exe", "", "C:\\app\\"}}) {
    EXPECT_EQ(fgWinInstallWorkDir(c.exe, c.base), c.dir) << c.exe;
  }
  EXPECT_EQ(fgWinInstallCommand("C:\\Program Files\\jdk"), "install.bat \"C:\\Program Files\\jdk\"");
}

TEST(WinInstall, PromptLoop) {
  const std::set<std::string> files = {"C:/jdk/bin/java.exe", std::string(2047, 'j') + "/bin/java.exe"};
  const auto exists = [&](const std::string& p) { return files.count(p) != 0; };
  const std::string prompt = kPrompt;
  struct Case {
    const char* name;
    std::string input;
    int result;
    std::string home;
    std::string out;
  };
  const Case cases[] = {
      {"a good folder", "C:/jdk\n", 1, "C:/jdk", prompt},
      {"a carriage return before the newline", "C:/jdk\r\n", 1, "C:/jdk", prompt},
      {"an empty answer asks again", "\n\nC:/jdk\n", 1, "C:/jdk", prompt + prompt + prompt},
      {"a folder without the program", "C:/none\nC:/jdk\n", 1, "C:/jdk",
       prompt + fgWinInstallMissingText("C:/none/bin/java.exe") + prompt},
      {"input ends before a newline", "C:/jdk", -1, "", prompt},
      {"no input", "", -1, "", prompt},
      {"an answer is kept to 2047 characters", std::string(3000, 'j') + "\n", 1, std::string(2047, 'j'), prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string inPath = tmp.write("in", c.input);
    FILE* in = std::fopen(inPath.c_str(), "r");
    FILE* out = std::fopen(tmp.file("out").c_str(), "w");
    ASSERT_TRUE(in != nullptr && out != nullptr);
    std::string home;
    EXPECT_EQ(fgWinInstallAsk(in, out, exists, &home), c.result);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(home, c.home);
    EXPECT_EQ(ReadFile(tmp.file("out")), c.out);
  }
}

// The refusal is the Korean text in EUC-KR, as iconv converts it.
TEST(WinInstall, MissingTextIsEucKr) {
  TempDir tmp;
  const std::string utf8 = "*** Error : C:/x/bin/java.exe \xed\x8c\x8c\xec\x9d\xbc\xec\x9d\xb4 "
                           "\xec\xa1\xb4\xec\x9e\xac\xed\x95\x98\xec\xa7\x80 \xec\x95\x8a\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\n";
  tmp.write("utf8", utf8);
  ASSERT_EQ(Sh("iconv -f UTF-8 -t EUC-KR " + fgShellWord(tmp.file("utf8")) + " > " + fgShellWord(tmp.file("euckr"))), 0);
  EXPECT_EQ(fgWinInstallMissingText("C:/x/bin/java.exe"), ReadFile(tmp.file("euckr")));
}

// Under wine ---------------------------------------------------------------------------------

const char kWine[] = "/usr/lib/wine/wine64";
const char kWineServer[] = "/usr/lib/wine/wineserver64";

// The Windows path of a path of this system (wine's drive Z: is the root).
std::string WinPath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// With CRLF line ends.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class WinInstallWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool ci = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
    const std::string exe = ORV_WININSTALL_EXE;
    std::string missing;
    if (exe.empty() || !tooltest::Exists(exe)) missing = "wininstall.exe was not built (x86_64-w64-mingw32-g++)";
    else if (::access(kWine, X_OK) != 0) missing = std::string(kWine) + " is not installed (wine64)";
    if (!missing.empty()) {
      if (ci) FAIL() << missing;
      GTEST_SKIP() << missing;
    }
    m_strEnv = "WINEDEBUG=-all WINEPREFIX=" + fgShellWord(m_tmp.file("prefix")) + " ";
    ASSERT_EQ(Sh(m_strEnv + "timeout 120 " + kWine + " wineboot --init > /dev/null 2>&1"), 0);
    m_bStarted = true;
  }
  void TearDown() override {
    if (m_bStarted) Sh(m_strEnv + kWineServer + " -k > /dev/null 2>&1");
  }
  // Runs exe under wine in dir with input on standard input: its exit code (255 for -1) and
  // standard output.
  int Run(const std::string& dir, const std::string& exe, const std::string& input, std::string* out) {
    m_tmp.write("stdin", input);
    const int rc = Sh("cd " + fgShellWord(dir) + " && " + m_strEnv + "timeout 120 " + kWine + " " + fgShellWord(exe) +
                      " < " + fgShellWord(m_tmp.file("stdin")) + " > " + fgShellWord(m_tmp.file("stdout")) +
                      " 2> /dev/null");
    *out = ReadFile(m_tmp.file("stdout"));
    return rc;
  }
  // Copies the program to <tmp>/<relative>.
  std::string Place(const std::string& relative) {
    const std::string to = m_tmp.file(relative);
    EXPECT_EQ(Sh("mkdir -p " + fgShellWord(to.substr(0, to.rfind('/'))) + " && cp " +
                 fgShellWord(ORV_WININSTALL_EXE) + " " + fgShellWord(to)),
              0);
    return to;
  }
  TempDir m_tmp;
  std::string m_strEnv;
  bool m_bStarted = false;
};

TEST_F(WinInstallWine, Cases) {
  const std::string jdk = m_tmp.file("jdk");
  m_tmp.write("jdk/bin/java.exe", "");
  m_tmp.write("none/README", "no java here\n");
  const std::string prompt = kPrompt;
  const std::string run = "\nrun process: install.bat \"" + WinPath(jdk) + "\"\n";
  // The batch file records its folder and its argument.
  const std::string recorder = "@echo off\r\necho %CD% %1> rec.txt\r\n";

  // Flat: the program and install.bat in one folder.
  const std::string flat = Place("flat/wininstall.exe");
  m_tmp.write("flat/install.bat", recorder);
  std::string out;
  SCOPED_TRACE("empty answers, then input ends before a newline");
  EXPECT_EQ(Run(m_tmp.file("flat"), flat, "\n\n" + WinPath(jdk), &out), 255);
  EXPECT_EQ(out, Crlf(prompt + prompt + prompt));
  EXPECT_FALSE(tooltest::Exists(m_tmp.file("flat/rec.txt")));

  SCOPED_TRACE("a folder without bin/java.exe, then a good one");
  const std::string none = WinPath(m_tmp.file("none")) + "/bin/java.exe";
  EXPECT_EQ(Run(m_tmp.file("flat"), flat, WinPath(m_tmp.file("none")) + "\n" + WinPath(jdk) + "\n", &out), 1);
  EXPECT_EQ(out, Crlf(prompt + fgWinInstallMissingText(none) + prompt + run));
  EXPECT_EQ(ReadFile(m_tmp.file("flat/rec.txt")), WinPath(m_tmp.file("flat")) + " \"" + WinPath(jdk) + "\"\r\n");

  SCOPED_TRACE("the program in app/Release run from app/");
  const std::string release = Place("app/Release/wininstall.exe");
  m_tmp.write("app/install.bat", recorder);
  EXPECT_EQ(Run(m_tmp.file("app"), release, WinPath(jdk) + "\n", &out), 1);
  EXPECT_EQ(out, Crlf(prompt + run));
  EXPECT_EQ(ReadFile(m_tmp.file("app/rec.txt")), WinPath(m_tmp.file("app")) + " \"" + WinPath(jdk) + "\"\r\n");

  SCOPED_TRACE("the same from elsewhere: install.bat is not found");
  EXPECT_EQ(Run(m_tmp.path(), release, WinPath(jdk) + "\n", &out), 255);
  EXPECT_EQ(out, Crlf(prompt + run + "\nCreateProcess(install.bat) is failed. errno:2:\n"));

  SCOPED_TRACE("install.bat ends with 259");
  const std::string still = Place("still/wininstall.exe");
  m_tmp.write("still/install.bat", "@echo off\r\nexit /b 259\r\n");
  EXPECT_EQ(Run(m_tmp.file("still"), still, WinPath(jdk) + "\n", &out), 255);
  const std::string alive = Crlf(prompt + run + "\nCreateProcess(install.bat) is still alive... errno:");
  EXPECT_EQ(out.substr(0, alive.size()), alive);
}

}  // namespace
