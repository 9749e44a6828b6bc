// Fuzz target: a received message is routed to the event unit under one of its command words
// (chosen by the first input byte) and answered from two labors, one with a real-time table
// and a SET that takes several bindings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "NoPauseClock.h"
#include "common/CObjectList.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "metrics/MetricGlobals.h"
#include "unit/CEventUnit.h"
#include "unit/CLaborAbstract.h"
#include "messaging/CTcpSessionList.h"
#include "unit/UnitFlags.h"

namespace {

CNoPauseClock g_clNoPause;

// Answers from its tables; a SET takes as many bindings as its first value's length says.
class FuzzLabor : public CLaborAbstract {
 public:
  explicit FuzzLabor(const char* code) { fSetCode(code); }
  ~FuzzLabor() override { delete m_pclVBListRPM; }
  int fTAVGatherStart(CQapData*) override { return 1; }
  int fINVGatherStart(CQapData*) override { return 0; }
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override {
    CVBList* table = g_nRUL6CPURealGather == 1 && m_pclVBListRPM != nullptr ? m_pclVBListRPM : m_pclVBList;
    if (table->fSearchOIDPosition(oid, rec) >= 0) return 1;
    *rec = nullptr;
    return oid[0] == '4' && oid[1] == '.' ? 0 : -1;
  }
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override {
    char oid[128];
    char value[64] = {};
    const char type = request->get_vb(pos, oid, sizeof(oid), value, sizeof(value));
    *count = static_cast<int>(value[0] & 7);
    if (type == D_VB_NULL) return -1;
    reply->set_vb(oid, D_VB_OCTETSTRING, value);
    return value[1] & 1;
  }
};

class FuzzEventUnit : public CEventUnit {
 public:
  FuzzEventUnit() { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
};

class SinkUnit : public CAbstractUnitIF {
 public:
  SinkUnit() { fSetCode("TMU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg*) override { return 1; }
};

struct World {
  SinkUnit sink;
  FuzzEventUnit evu;
  FuzzLabor cpu{"4.3"};
  FuzzLabor disk{"4.5"};
  CObjectList labors;
  char key[8] = "KEY";
  ST_TCPSESSION_LNKLST_ session{};

  World() {
    char big[300];
    for (size_t i = 0; i < sizeof(big); ++i) big[i] = static_cast<char>('a' + i % 26);
    big[sizeof(big) - 1] = '\0';
    int n = 42;
    cpu.fAddVBList(const_cast<char*>("4.3.1.0"), D_VB_INTEGER, sizeof(n), &n, 3);
    cpu.fAddVBList(const_cast<char*>("4.3.2.0"), D_VB_OCTETSTRING, 299, big, 2);
    cpu.fAddVBList(const_cast<char*>("4.3.2.1.4"), D_VB_NPACKET, 5, big, 1);
    cpu.m_pclVBListRPM = new CVBList();
    cpu.fAddVBListRPM(const_cast<char*>("4.3.1.0"), D_VB_INTEGER, sizeof(n), &n, 3);
    disk.fAddVBList(const_cast<char*>("4.5.1"), D_VB_OCTETSTRING, 3, const_cast<char*>("sda"), 1);
    disk.fAddVBList(const_cast<char*>("4.5.1.7"), D_VB_UNSIGNED32, sizeof(n), &n, 0);
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = 3;
    node.m_pvdData = &cpu;
    labors.fAddNode(&node);
    node.m_nIndex = 5;
    node.m_pvdData = &disk;
    labors.fAddNode(&node);
    node.m_nIndex = 9;
    node.m_pvdData = nullptr;
    labors.fAddNode(&node);
    evu.fSetLaborList(&labors);
    evu.fSetProcessID(4);
    evu.fSetTCPManagerUnit(&sink);
    session.m_chRemoteProcessID = 2;
    session.m_pstrManagerKey = key;
  }
};

const char* const kWords[] = {"GET", "GETNEXT", "WALK", "RGET", "RGETNEXT", "RWALK", "SET", "RESPONSE", "PUSHGET", "EVENT"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fgClockSet(&g_clNoPause);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static World world;
  g_nCpuStrType = (data[0] >> 4) & 1;
  const char* word = kWords[data[0] % (sizeof(kWords) / sizeof(kWords[0]))];
  // An exact-size copy, so that any read past the received bytes is caught.
  std::vector<char> bytes(data + 1, data + size);
  CQapData received(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
  // Serialised again, so that a header whose length lies still reaches the handlers.
  received.makePacket();
  CVorMsg msg;
  msg.fSetQapData(&received);
  msg.fSetSession(&world.session);
  msg.fSetCommand(word, "EVU");
  world.evu.fEventListen(&msg);
  g_nSETRespSkip = 0;
  return 0;
}
