// Tests of the master agent: a temporary run-time tree with the master's bin as working
// directory, its configuration files, the logger the run creates, and the control-program
// stand-in.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/CVellLog.h"
#include "common/ProcessFlags.h"
#include "messaging/SocketSettings.h"
#include "orvane/OrvaneGlobals.h"
#include "support/TempDir.h"

namespace orvtest {

// A MasterAgent.conf with the required keys and the log of the tree at debug level.
inline std::string MasterConf(const std::string& home, const std::string& extra = "") {
  return "# master agent\nMASTER_AGENT_HOME_PATH=" + home + "\nMASTER_AGENT_KEY=master-secret-key\n" +
         "MASTER_AGENT_LISTEN_PORT=0\nMASTER_AGENT_ID=2\nLOG_PATH=log/\nLOG_MODE=DEBUG\n" + extra;
}

// The tree <tmp>/Orvane/{bin,conf,aproc/shell,log} and <tmp>/utils/INSTALL; the working
// directory is <tmp>/Orvane/bin for the test's life.
class OrvaneTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    m_oldCwd = cwd;
    for (const char* d : {"Orvane", "Orvane/bin", "Orvane/conf", "Orvane/aproc", "Orvane/aproc/shell", "utils",
                          "utils/INSTALL"}) {
      ::mkdir(m_dir.file(d).c_str(), 0755);
    }
    ASSERT_EQ(::chdir(Bin().c_str()), 0);
    g_nSignalPid = static_cast<int>(::getpid());
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(m_oldCwd.c_str()), 0);
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    CVellLog::fSetLogModeBit(nullptr);
    g_nPrint = 0;
    g_nSocketDeadTime = 300;
    g_chSocketMode = 0;
    g_pstrSocketMsgPath[0] = '\0';
    g_tmtime = 0;
    g_tmtimeNsec = 0;
    g_tmIno = 0;
    g_nStatus = 0;
    g_nReady = 0;
  }

  std::string Home() const { return m_dir.file("Orvane/"); }
  std::string Bin() const { return m_dir.file("Orvane/bin"); }
  std::string Conf(const std::string& name) const { return m_dir.file("Orvane/conf/" + name); }
  void WriteConf(const std::string& name, const std::string& text) const {
    m_dir.write("Orvane/conf/" + name, text);
    ::chmod(Conf(name).c_str(), 0600);
  }
  void WriteMaster(const std::string& extra = "") const { WriteConf("MasterAgent.conf", MasterConf(Home(), extra)); }

  // Everything the run's logger wrote under Orvane/log.
  std::string LogText() const {
    std::string all;
    const std::string dir = m_dir.file("Orvane/log");
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') all += ReadFile(dir + "/" + e->d_name);
      }
      ::closedir(d);
    }
    return all;
  }
  bool Logged(const std::string& piece) const { return LogText().find(piece) != std::string::npos; }

  // Runs the control-program stand-in and returns its first output line.
  static std::string Ctl(const std::string& args) {
    const std::string cmd = "python3 " ORV_SOURCE_DIR "/tests/orvane/orvanectl_standin.py " + args;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return "";
    char line[128] = {0};
    if (std::fgets(line, sizeof(line), p) == nullptr) line[0] = '\0';
    ::pclose(p);
    std::string out = line;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  TempDir m_dir;

 private:
  std::string m_oldCwd;
};

}  // namespace orvtest
