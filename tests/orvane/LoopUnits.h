// Recording stand-ins for the master agent's main loop: a TCP manager unit that records the
// commands it gets (with the test clock's time) and answers them as told, gather units that
// count their passes, an event unit, and a top unit that wires them and records the commands
// it would run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "common/Clock.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "unit/CEventUnit.h"
#include "unit/CInfoGatherUnit.h"

namespace orvtest {

// The time of the process clock in seconds, with microseconds.
inline double ClockSeconds() {
  struct timeval tv;
  fgClockNowTv(&tv);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

class RecordingTmu : public CDTCPManagerUnit {
 public:
  struct Command {
    std::string text;  // the command tokens joined by "|"
    double at;
  };
  int fSetEvent(CVorMsg* msg) override {
    std::string text;
    for (const char* t = msg->fGetCommand(); t != nullptr; t = msg->fGetCommand()) {
      text += (text.empty() ? "" : "|") + std::string(t);
    }
    commands.push_back({text, ClockSeconds()});
    if (text == "BIND") {
      msg->fAddResult(bindOk ? "OK" : "FAIL", "BIND");
      return bindOk ? 1 : -1;
    }
    if (text == "RCV|ALL") {
      if (received.empty()) return 0;
      const int n = received.front();
      received.erase(received.begin());
      return n;
    }
    return 0;
  }
  int fDInitUnit(CPropManager*) override { return 1; }
  int fReFreshAgentSession() override { return ++refreshes; }

  // How many commands whose text is exactly text were recorded.
  int Count(const std::string& text) const {
    int n = 0;
    for (const Command& c : commands) n += c.text == text ? 1 : 0;
    return n;
  }
  // The first manager session came up at t (-1: none is up).
  // The first manager session came up now (wall time t, monotonic time now).
  void SetEventConnectTime(int t) {
    m_nEventConnectTime = t;
    m_nEventConnectMono = static_cast<long long>(fgClockMonoSec());
  }
  int EventBufFlag() const { return m_nEventBufFlag; }
  int EventBufSize() const { return m_nEventBufSize; }
  int ChangeIpUpdateFlag() const { return m_nChangeIpUpdateFlag; }

  std::vector<Command> commands;
  std::vector<int> received;  // results of the next "RCV|ALL" commands (then 0)
  bool bindOk = true;
  int refreshes = 0;
};

class CountingGatherUnit : public CInfoGatherUnit {
 public:
  explicit CountingGatherUnit(const char* code) { fSetCode(code); }
  int fDInitUnit(CPropManager*) override { return 1; }
  int fDInfoGather(CLaborAbstract*) override { return ++gathers; }
  int gathers = 0;
};

class StandInEventUnit : public CEventUnit {
 public:
  StandInEventUnit() { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
};

// The top unit with the stand-ins registered as the real units are: "TMU", "IGU", "TGU",
// "EVU". The inventory unit holds a labor list unless told otherwise. Start and kill commands
// are recorded, not run.
class LoopUnit : public CDUnitManagerUnit {
 public:
  explicit LoopUnit(bool withLabors = true) {
    if (withLabors) igu.fSetLaborList(&labors);
  }
  int fDCreateUnit() override {
    fAddUnit("TMU", &tmu);
    fAddUnit("IGU", &igu);
    fAddUnit("TGU", &tgu);
    fAddUnit("EVU", &evu);
    tmu.fAddUnit("ORVANE", this);
    return 1;
  }
  int fStartModProcess(const char* command) override {
    runs.push_back(command);
    return 1;
  }
  int fKillProcess(const char* name, const char*, const char*) override {
    runs.push_back(std::string("kill ") + name);
    return 1;
  }

  RecordingTmu tmu;
  CountingGatherUnit igu{"IGU"};
  CountingGatherUnit tgu{"TGU"};
  StandInEventUnit evu;
  CObjectList labors{3, 100, 0};
  std::vector<std::string> runs;
};

}  // namespace orvtest
