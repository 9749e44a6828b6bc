// Tests of the command action labor: the master's tree with the built timedrun at
// utils/ETC/timedrun and the shipped ProcCheck.sh in the bin folder, the labor wired to the
// run's registry and to a TCP manager unit that records every answer with its values.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CCmdActionLabor.h"
#include "unit/UnitFlags.h"

namespace orvtest {

// One answer handed to the unit: the command words, the request id and the "oid type value"
// lines.
struct CmdAnswer {
  std::string command;
  unsigned int requestID = 0;
  int pdu = 0;
  std::vector<std::string> vbs;
};

class AnswerRecordingTmu : public CDTCPManagerUnit {
 public:
  int fSetEvent(CVorMsg* msg) override {
    CmdAnswer a;
    for (const char* w = msg->fGetCommand(); w != nullptr; w = msg->fGetCommand()) {
      a.command += (a.command.empty() ? "" : "|") + std::string(w);
    }
    if (CQapData* q = msg->fGetQapData()) {
      a.requestID = q->getRequestID();
      a.pdu = q->getPduType();
      a.vbs = Bindings(*q);
    }
    answers.push_back(a);
    return 1;
  }
  std::vector<CmdAnswer> answers;
};

// What one SET did: fSetOID's result, the places it read and whether the SET response is
// skipped.
struct SetOutcome {
  int result;
  int count;
  int skip;
};

class CmdActionTree : public MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_EQ(::symlink(ORV_TIMEDRUN_PROGRAM, m_dir.file("utils/ETC/timedrun").c_str()), 0);
    Script("Orvane/bin/ProcCheck.sh", ReadFile(ORV_SOURCE_DIR "/dist/tree/Orvane/bin/ProcCheck.sh"));
    m_pm = Registry("");
    ASSERT_NE(m_pm, nullptr);
    m_labor = std::make_unique<CCmdActionLabor>();
    m_labor->fSetPropManager(m_pm);
    m_labor->fSetTCPManagerUnit(&m_tmu);
    char key[] = "session-of-manager";
    m_labor->fSetSessionInfo(key);
  }
  void TearDown() override {
    m_labor.reset();
    g_nSETRespSkip = 0;
    MasterLaborTree::TearDown();
  }

  SetOutcome Set(const std::vector<Vb>& vbs, unsigned int requestID) {
    CQapData request;
    CQapData reply;
    FillRequest(&request, vbs);
    request.setRequestID(requestID);
    g_nSETRespSkip = 0;
    int count = -1;
    SetOutcome o{};
    o.result = m_labor->fSetOID(&request, 0, &count, &reply);
    o.count = count;
    o.skip = g_nSETRespSkip;
    g_nSETRespSkip = 0;
    return o;
  }

  // Runs finishing passes every 20 ms until n answers came or seconds passed.
  bool WaitAnswers(size_t n, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      m_labor->fTAVGatherStart(nullptr);
      if (m_tmu.answers.size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_tmu.answers.size() >= n;
  }

  const CmdAnswer* AnswerOf(unsigned int requestID) const {
    for (const CmdAnswer& a : m_tmu.answers) {
      if (a.requestID == requestID) return &a;
    }
    return nullptr;
  }

  // Names in folder (relative to the tree) that hold piece.
  std::vector<std::string> Left(const std::string& folder, const std::string& piece) const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(m_dir.file(folder).c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).find(piece) != std::string::npos) out.push_back(e->d_name);
      }
      ::closedir(d);
    }
    return out;
  }

  // The jobs in the labor's slots.
  int Jobs() const {
    int n = 0;
    for (int s = 0; s < m_labor->SlotCount(); ++s) n += m_labor->Job(s) != nullptr ? 1 : 0;
    return n;
  }

  CPropManager* m_pm = nullptr;
  AnswerRecordingTmu m_tmu;
  std::unique_ptr<CCmdActionLabor> m_labor;
};

}  // namespace orvtest
