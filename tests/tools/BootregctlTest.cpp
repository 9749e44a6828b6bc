// The boot registration tool bootregctl against a recording AgentConf.sh (its argument
// table), and the shipped AgentConf.sh and agentstart.sh in a scratch root: the rc file, the
// inittab line or the systemd unit with a recording systemctl, and the rc file's run.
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

const std::string kProgram = ORV_BOOTREGCTL_PROGRAM;
const std::string kAgentConf = ORV_SOURCE_DIR "/dist/tree/utils/INSTALL/AgentConf.sh";
const std::string kAgentStart = ORV_SOURCE_DIR "/dist/tree/agentstart.sh";
const std::string kRunto = ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto";

// A script that appends its arguments, each in brackets, as one line to log.
std::string Recorder(const std::string& log) {
  return "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> " + fgShellWord(log) + "\n";
}

// Runs a command line in dir: exit status, standard output and error.
int RunIn(const std::string& dir, const std::string& line, std::string* out, std::string* err, const TempDir& tmp) {
  const int rc = Sh("cd " + fgShellWord(dir) + " && " + line + " > " + fgShellWord(tmp.file("out.txt")) + " 2> " +
                    fgShellWord(tmp.file("err.txt")));
  *out = ReadFile(tmp.file("out.txt"));
  *err = ReadFile(tmp.file("err.txt"));
  return rc;
}

TEST(Bootregctl, ArgumentTable) {
  TempDir tmp;
  // <tmp>/JUXAgent is an installation (AgentConf.sh and Runto), so is <tmp>/in st'x; <tmp>/bare
  // holds none.
  const std::string log = tmp.file("calls.log");
  const std::string inst = tmp.file("JUXAgent");
  const std::string odd = tmp.file("in st'x $(touch pwned)");
  for (const std::string& home : {inst, odd}) {
    tooltest::Script(tmp, home.substr(tmp.path().size() + 1) + "/utils/INSTALL/AgentConf.sh", Recorder(log));
    tooltest::Script(tmp, home.substr(tmp.path().size() + 1) + "/utils/ETC/Runto", ReadFile(kRunto));
  }
  tmp.write("bare/README", "no installation here\n");
  tmp.write("afile", "");
  const std::string argError = "[ERROR] Input argument error !!\n";
  const std::string usageStart = "\nUsed : bootregctl {-d=<agent install path> -add[=<rc file> | -del}\n";
  struct Case {
    const char* name;
    std::string dir;  // the working directory
    std::vector<std::string> args;
    int status;
    std::string call;  // the recorded arguments, empty when nothing ran
    std::string out;   // standard output, or its start for the usage text
    std::string err;
  };
  const Case cases[] = {
      {"add with the default rc", tmp.path(), {"-d=" + inst, "-add"}, 1, "[" + inst + "][-add=nvell]\n",
       "auto start script add success.", ""},
      {"a trailing / is removed", tmp.path(), {"-d=" + inst + "/", "-add"}, 1, "[" + inst + "][-add=nvell]\n",
       "auto start script add success.", ""},
      {"add with an rc file", tmp.path(), {"-d=" + inst, "-add=rc.nvell1/"}, 1, "[" + inst + "][-add=rc.nvell1]\n",
       "auto start script add success.", ""},
      {"a path with blanks, quotes and $()", tmp.path(), {"-d=" + odd, "-add=x y"}, 1, "[" + odd + "][-add=x y]\n",
       "auto start script add success.", ""},
      {"a missing install path", tmp.path(), {"-d=" + tmp.file("none"), "-add"}, 0, "", "",
       "[ERROR] " + tmp.file("none") + " directory chek error : No such file or directory\n"},
      {"an install path that is a file", tmp.path(), {"-d=" + tmp.file("afile"), "-add"}, 0, "", "",
       "[ERROR] " + tmp.file("afile") + " is not directory\n"},
      {"neither -add nor -del", tmp.path(), {"-d=" + inst, "-bad"}, 0, "", usageStart, argError},
      {"delete at a path", tmp.path(), {inst, "-del"}, 0, "[" + inst + "][-del=nvell]\n", "", ""},
      {"delete at a path with an rc file", tmp.path(), {inst, "-del=rc.x/"}, 0, "[" + inst + "][-del=rc.x]\n", "", ""},
      {"-del from the folder above", tmp.path(), {"-del"}, 1, "[/][-del=nvell]\n", "auto start script delete success",
       ""},
      {"-del= with that folder", tmp.file("bare"), {"-del=" + tmp.path() + "/"}, 1, "[/][-del=nvell]\n",
       "auto start script delete success", ""},
      {"-del without JUXAgent still succeeds", tmp.file("bare"), {"-del"}, 1, "",
       "auto start script delete success", "./JUXAgent/utils/ETC/Runto : No such file or directory\n"},
      {"a long -del without =", tmp.path(), {"-delete"}, 0, "", "", argError},
      {"another single argument", tmp.path(), {"-add"}, 0, "", usageStart, argError},
      {"no argument", tmp.path(), {}, 0, "", usageStart, argError},
      {"three arguments", tmp.path(), {"-d=" + inst, "-add", "x"}, 0, "", usageStart, argError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(log.c_str());
    std::string line = fgShellWord(kProgram);
    for (const std::string& a : c.args) line += " " + fgShellWord(a);
    std::string out, err;
    EXPECT_EQ(RunIn(c.dir, line, &out, &err, tmp), c.status);
    EXPECT_EQ(ReadFile(log), c.call);
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    if (c.out != usageStart) {
      EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(err, c.err);
  }
  EXPECT_FALSE(tooltest::Exists(tmp.file("pwned")));
}

TEST(Bootregctl, UsageText) {
  TempDir tmp;
  std::string out, err;
  RunIn(tmp.path(), fgShellWord(kProgram), &out, &err, tmp);
  const std::vector<std::string> lines = tooltest::Lines(out);
  ASSERT_EQ(lines.size(), 37u) << out;
  EXPECT_EQ(lines[9], "                                   and <rc file> (default /etc/rc.nvell2 create.");
  EXPECT_EQ(lines[11], "                                  > /etc/inittab : rvq1:3:once:/etc/rc.nvell2 > /dev/null 2>&1 ");
  EXPECT_EQ(lines[21], "                                       <rc file> = /etc/rc.nvell2");
  EXPECT_EQ(lines[35], "          ex1) bootregctl -del");
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

// A scratch root with an installation "<root>/opt/in st'x" whose agentstart.sh records its
// working directory, and a recording systemctl first on PATH.
class AgentConf : public ::testing::Test {
 protected:
  AgentConf() {
    m_tmp.write("root/etc/.keep", "");
    m_strInst = m_tmp.file("root/opt/in st'x");
    tooltest::Script(m_tmp, "root/opt/in st'x/agentstart.sh",
                     "#!/bin/sh\npwd > " + fgShellWord(m_tmp.file("started")) + "\n");
    tooltest::Script(m_tmp, "bin/systemctl", Recorder(m_tmp.file("systemctl.log")));
  }
  // Runs the shipped AgentConf.sh with the two arguments in the scratch root.
  int Run(const std::string& path, const std::string& action, std::string* err = nullptr) {
    std::string out, e;
    const int rc = RunIn(m_tmp.path(),
                         "PATH=" + fgShellWord(m_tmp.file("bin")) + ":$PATH ORV_HOST_ROOT=" +
                             fgShellWord(m_tmp.file("root")) + " " + fgShellWord(kAgentConf) + " " + fgShellWord(path) +
                             " " + fgShellWord(action),
                         &out, &e, m_tmp);
    if (err != nullptr) *err = e;
    return rc;
  }
  std::string Root(const std::string& p) const { return m_tmp.file("root" + p); }
  TempDir m_tmp;
  std::string m_strInst;
};

TEST_F(AgentConf, InittabLineAndRcFile) {
  m_tmp.write("root/etc/inittab", "id:3:initdefault:\nrvq2:3:once:/etc/rc.other > /dev/null 2>&1\n");
  ASSERT_EQ(Run(m_strInst, "-add=nvell"), 0);
  ASSERT_EQ(Run(m_strInst, "-add=nvell"), 0);  // a second add keeps one line
  EXPECT_EQ(ReadFile(Root("/etc/inittab")),
            "id:3:initdefault:\nrvq2:3:once:/etc/rc.other > /dev/null 2>&1\nrvq1:3:once:/etc/rc.nvell2 > /dev/null 2>&1\n");
  struct stat st {};
  ASSERT_EQ(::stat(Root("/etc/rc.nvell2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The rc file starts agentstart.sh in the installation, whatever its path holds.
  ASSERT_EQ(Sh(fgShellWord(Root("/etc/rc.nvell2"))), 0);
  EXPECT_EQ(ReadFile(m_tmp.file("started")), m_strInst + "\n");
  EXPECT_EQ(ReadFile(m_tmp.file("systemctl.log")), "");

  ASSERT_EQ(Run("/", "-del=nvell"), 0);
  EXPECT_EQ(ReadFile(Root("/etc/inittab")), "id:3:initdefault:\nrvq2:3:once:/etc/rc.other > /dev/null 2>&1\n");
  EXPECT_FALSE(tooltest::Exists(Root("/etc/rc.nvell2")));
}

TEST_F(AgentConf, SystemdUnitWithoutInittab) {
  ASSERT_EQ(Run(m_strInst, "-add=rc.nvell1"), 0);
  const std::string unit = Root("/etc/systemd/system/orvane-rc.nvell1.service");
  EXPECT_NE(ReadFile(unit).find("\nExecStart=/etc/rc.nvell1\n"), std::string::npos) << ReadFile(unit);
  EXPECT_TRUE(tooltest::Exists(Root("/etc/rc.nvell1")));
  ASSERT_EQ(Run("/", "-del=rc.nvell1"), 0);
  EXPECT_FALSE(tooltest::Exists(unit));
  EXPECT_FALSE(tooltest::Exists(Root("/etc/rc.nvell1")));
  EXPECT_EQ(ReadFile(m_tmp.file("systemctl.log")),
            "[daemon-reload]\n[enable][orvane-rc.nvell1.service]\n[disable][orvane-rc.nvell1.service]\n[daemon-reload]\n");
}

TEST_F(AgentConf, RefusesRcNamesOutsideEtcAndRelativePaths) {
  for (const char* action : {"-add=../x", "-add=/", "-add=", "-del=a/b", "-add"}) {
    std::string err;
    EXPECT_EQ(Run(m_strInst, action, &err), 2) << action;
    EXPECT_FALSE(err.empty()) << action;
  }
  EXPECT_EQ(Run("relative/path", "-add=nvell"), 2);
  EXPECT_EQ(tooltest::Names(Root("/etc")), (std::vector<std::string>{".keep"}));
}

TEST(AgentStart, StartsTheMasterThroughItsControlProgram) {
  TempDir tmp;
  const std::string start = tooltest::Script(tmp, "tree/agentstart.sh", ReadFile(kAgentStart));
  tooltest::Script(tmp, "tree/Orvane/bin/orvanectl",
                   "#!/bin/sh\necho \"$(pwd) $*\" > " + fgShellWord(tmp.file("ctl.log")) + "\n");
  ASSERT_EQ(Sh("cd / && " + fgShellWord(start)), 0);
  EXPECT_EQ(ReadFile(tmp.file("ctl.log")), tmp.file("tree/Orvane/bin") + " -start\n");
}

}  // namespace
