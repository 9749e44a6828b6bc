// What the event unit tests share: a recording stand-in for the TCP manager unit, a gather unit
// that runs one labor's wrapper, an event unit on a labor list of fake labors, and helpers
// that build a request and read a reply back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeLabor.h"
#include "common/CObjectList.h"
#include "common/CPropManager.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"
#include "unit/CEventUnit.h"
#include "unit/CInfoGatherUnit.h"
#include "messaging/CTcpSessionList.h"

// Stands in for "TMU": keeps every envelope's command, session and message it is given.
class RecordingTcpUnit : public CAbstractUnitIF {
 public:
  RecordingTcpUnit() { fSetCode("TMU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg* msg) override {
    const char* word = msg->fGetCommand();
    words.push_back(word != nullptr ? word : "");
    sessions.push_back(msg->fGetSession());
    CQapData* q = msg->fGetQapData();
    sent.push_back(q != nullptr ? std::make_unique<CQapData>(q->getData(), q->getDataSize()) : nullptr);
    return result;
  }
  std::vector<std::string> words;
  std::vector<ST_TCPSESSION_LNKLST_*> sessions;
  std::vector<std::unique_ptr<CQapData>> sent;
  int result = 1;
};

// Runs the single-labor pass the way the inventory gather unit does (the labor's inventory
// wrapper) and records which labors it ran and their real-time flag at that moment.
class FakeGatherUnit : public CInfoGatherUnit {
 public:
  FakeGatherUnit() { fSetCode("IGU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
  int fDInfoGather(CLaborAbstract* labor) override {
    if (labor == nullptr) return 1;
    ran.push_back(labor->fGetCode());
    realGtr.push_back(labor->m_nRealGtrFlag);
    labor->fSyncINVGather(nullptr);
    return 1;
  }
  std::vector<std::string> ran;
  std::vector<int> realGtr;
};

class TestEventUnit : public CEventUnit {
 public:
  TestEventUnit(CAbstractUnitIF* tcp, int processID) : m_tcp(tcp), m_id(processID) { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override {
    fSetTCPManagerUnit(m_tcp);
    fSetProcessID(m_id);
    return initResult;
  }
  int initResult = 1;

 private:
  CAbstractUnitIF* m_tcp;
  int m_id;
};

// One answer binding read back from a reply.
struct Vb {
  std::string oid;
  int type;
  std::string value;
  bool operator==(const Vb& o) const { return oid == o.oid && type == o.type && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const Vb& vb) {
  return os << "{" << vb.oid << " " << vb.type << " \"" << vb.value << "\"}";
}

inline std::vector<Vb> Bindings(const CQapData& q) {
  std::vector<Vb> out;
  for (int i = 0; i < q.getVBLength(); ++i) {
    int len = 0;
    q.get_vb_value_info(i, &len);
    std::string oid(4096, '\0');
    std::string value(static_cast<size_t>(len) + 1, '\0');
    const char type = q.get_vb(i, &oid[0], oid.size(), &value[0], value.size());
    out.push_back({oid.c_str(), static_cast<unsigned char>(type), value.c_str()});
  }
  return out;
}

constexpr int kNull = 5;
constexpr int kOctet = 4;
constexpr int kInteger = 2;

class EventUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.m_nIndex = 3;
    session.m_chRemoteProcessID = 2;
    session.m_pstrManagerKey = key;
    evu.fAddUnit("TMU", &tcp);
    evu.fAddUnit("IGU", &igu);
    ASSERT_EQ(evu.fInitUnit(&pm), 1);
    evu.fSetLaborList(&labors);
  }
  void TearDown() override { g_nCpuStrType = 0; }

  // Adds a labor with the given code under its labor id.
  FakeLabor* AddLabor(const char* code) {
    owned.push_back(std::make_unique<FakeLabor>(code));
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = std::atoi(std::strchr(code, '.') + 1);
    node.m_pvdData = owned.back().get();
    labors.fAddNode(&node);
    return owned.back().get();
  }
  // A list node under id that holds no labor.
  void AddEmptyNode(int id) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = id;
    labors.fAddNode(&node);
  }

  // Builds a request of the PDU type over the identifiers (NULL values) and hands it to the
  // dispatcher under word. Returns the dispatcher's result.
  int Ask(const char* word, char pdu, const std::vector<std::string>& oids, char managerID = 1) {
    CQapData request;
    request.setPduType(pdu);
    request.setManagerID(managerID);
    request.setRequestID(4242);
    for (const auto& oid : oids) request.set_vb(oid.c_str(), D_VB_NULL, "");
    return Send(word, &request);
  }
  int Send(const char* word, CQapData* request) {
    request->makePacket();
    msg = std::make_unique<CVorMsg>();
    msg->fSetQapData(request);
    msg->fSetSession(&session);
    msg->fSetCommand(word, "EVU|EVU");
    return evu.fEventListen(msg.get());
  }
  // The last reply the stand-in was given.
  const CQapData& Reply() { return *tcp.sent.back(); }
  std::vector<Vb> Answers() { return Bindings(Reply()); }

  ScopedManualClock clock{1700000000};
  char key[16] = "MGRKEY";
  ST_TCPSESSION_LNKLST_ session{};
  RecordingTcpUnit tcp;
  FakeGatherUnit igu;
  TestEventUnit evu{&tcp, 4};
  CPropManager pm;
  CObjectList labors;
  std::vector<std::unique_ptr<FakeLabor>> owned;
  std::unique_ptr<CVorMsg> msg;
};
