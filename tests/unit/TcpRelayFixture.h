// The fixture of the relay and command-word tests: the test master with a manager that
// connects in, module agents 4 and 25 as Python peers, and a recording event unit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "messaging/CVorMsg.h"
#include "TcpFixture.h"

class TcpRelayTest : public TcpUnitTest {
 protected:
  // The master's configuration with module agents 4 and 25 (and 21 listed when asked).
  std::string RelayConf(bool with21 = false) const {
    return MasterConf() + "MODULE2_AGENT_ID=25\n" + (with21 ? "MODULE3_AGENT_ID=21\n" : "");
  }
  void StartRelayMaster(const std::string& managerInfo, bool with21 = false) {
    ASSERT_EQ(master.Start(tmp, RelayConf(with21), managerInfo), 1);
    ASSERT_EQ(master.fBind(), 1);
    master.fAddUnit("EVU", &evu);
  }
  // A peer that connects in and has finished its key exchange with the master.
  std::unique_ptr<PeerProcess> Join(const char* key, int pid, std::vector<std::string> options = {}) {
    auto peer = std::make_unique<PeerProcess>(Connect(port, key, pid, std::move(options)));
    const std::string answer = PumpUntil(*peer, "ANSWER");
    EXPECT_EQ(Field(answer, "err"), "0") << answer;
    return peer;
  }
  // Runs a command word on the master; its result, with the results recorded in *results.
  static int Command(CTCPManagerUnit& unit, const std::string& words, std::string* results = nullptr,
                     CQapData* packet = nullptr, ST_TCPSESSION_LNKLST_* session = nullptr) {
    CVorMsg msg;
    msg.fSetCommand(words.c_str(), "TMU");
    if (packet != nullptr) {
      packet->makePacket();
      msg.fSetQapData(packet);
    }
    msg.fSetSession(session);
    const int r = unit.fEventListen(&msg);
    if (results != nullptr) {
      results->clear();
      for (int n = 1; msg.fGetResult(n) != nullptr; ++n) *results += std::string(n > 1 ? "," : "") + msg.fGetResult(n);
    }
    return r;
  }
  // Runs "RCV|ALL" passes until the peer prints a line with the prefix; the line.
  std::string Relay(PeerProcess& peer, const std::string& prefix = "PKT") {
    return ::PumpUntil(peer, prefix, [this] { Command(master, "RCV|ALL"); });
  }
  // Runs pass until the peer prints a packet line, for up to a minute (large messages under
  // the sanitizers); the last packet line of that read, or "" when none came.
  static std::string PumpPacket(PeerProcess& peer, const std::function<void()>& pass) {
    std::string found;
    WaitUntil(
        [&] {
          pass();
          for (std::string line = peer.Line(0); !line.empty(); line = peer.Line(0)) {
            if (line.compare(0, 3, "PKT") == 0) found = line;
          }
          return !found.empty();
        },
        60);
    return found;
  }
  // A packet of this agent's own making.
  static std::unique_ptr<CQapData> Packet(char pid, char pdu, unsigned int req, char mgr = 0) {
    auto p = std::make_unique<CQapData>();
    p->setVersion(1);
    p->setProcessID(pid);
    p->setPduType(pdu);
    p->setRequestID(req);
    p->setManagerID(mgr);
    p->set_vb("4.1.1.0", D_VB_OCTETSTRING, "value");
    p->makePacket();
    return p;
  }

  RecordingEventUnit evu{&master};
};
