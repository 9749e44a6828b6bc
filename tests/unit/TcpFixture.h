// The fixture of the TCP manager unit tests: a temporary folder, a captured log, a free port,
// the test master, and helpers to drive its passes while a Python peer talks to it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/Poll.h"
#include "PeerProcess.h"
#include "TestUnits.h"
#include "UnitLogCapture.h"

class TcpUnitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // No key ever reaches the log.
    const std::string text = log.Text();
    for (const char* key : {kMasterKey, kManagerKey1, kManagerKey2, "intruder-key"}) {
      EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    g_nAliveCheckMaxCount = 3;
  }

  std::string MasterConf() const {
    return std::string("MASTER_AGENT_KEY=") + kMasterKey + "\nMASTER_AGENT_LISTEN_PORT=" + std::to_string(port) +
           "\nMASTER_AGENT_ID=2\nMODULE1_AGENT_ID=4\n";
  }
  // Starts the master with the manager table and opens its listening port.
  void StartMaster(const std::string& managerInfo) {
    ASSERT_EQ(master.Start(tmp, MasterConf(), managerInfo), 1);
    ASSERT_EQ(master.fBind(), 1);
  }
  // Runs the master's accept passes until the peer prints a line with the prefix; the line.
  std::string PumpUntil(PeerProcess& peer, const std::string& prefix) {
    return ::PumpUntil(peer, prefix, [&] { master.fSelect(); });
  }
  // A manager peer that connects in with a key and process id; extra options follow.
  static std::vector<std::string> Connect(int port, const std::string& key, int pid,
                                          std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"connect", std::to_string(port), key, std::to_string(pid)};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  static std::string Hex(const std::string& text) { return ::Hex(text); }

  TempDir tmp;
  UnitLogCapture log;
  int port = FreePort();
  TestTcpUnit master{true};
};

// The manager table with one manager that connects in.
inline std::string ConnectInManager(const char* key, int n = 1) {
  const std::string m = "MANAGER" + std::to_string(n);
  return m + "_KEY=" + key + "\n" + m + "_IP=127.0.0.1\n" + m + "_ID=1\n" + m + "_CONNECT_TYPE=2\n" + m +
         "_EVENT_FLAG=1\n";
}
