// What the gather-control labor tests share: SET and RESPONSE messages built from tables, the
// bindings of a message as "oid type value" lines, and a labor list of held labors.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "common/Poll.h"
#include "common/CObjectList.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace jobstest {

struct Vb {
  std::string oid;
  char type;
  std::string value;
};

inline void Fill(CQapData* msg, const std::vector<Vb>& vbs, char pdu = D_PDU_SET, unsigned int reqId = 1) {
  msg->setVersion(1);
  msg->setPduType(pdu);
  msg->setRequestID(reqId);
  for (const Vb& vb : vbs) msg->set_vb(vb.oid.c_str(), vb.type, vb.value.c_str());
}

inline std::vector<std::string> Lines(const CQapData& msg) {
  std::vector<std::string> out;
  for (int i = 0; i < msg.getVBLength(); ++i) {
    char oid[256] = {};
    std::string value(65536, '\0');
    const char type = msg.get_vb(i, oid, sizeof(oid), &value[0], value.size());
    out.push_back(std::string(oid) + " " + std::to_string(static_cast<unsigned char>(type)) + " " + value.c_str());
  }
  return out;
}

// The value of the binding oid in a recorded answer, or "-" when the answer has none.
inline std::string ValueOf(const Sent& s, const std::string& oid) {
  for (size_t i = 0; i < s.oids.size(); ++i) {
    if (s.oids[i] == oid) return s.values[i];
  }
  return "-";
}

// Hands request to the labor's SET from position 0: its result, with the bindings taken in
// *count and the SET response in *reply when they are given.
inline int SetThrough(CLaborAbstract* labor, CQapData* request, int* count, CQapData* reply) {
  CQapData own;
  int taken = -1;
  const int r = labor->fSetOID(request, 0, &taken, reply != nullptr ? reply : &own);
  if (count != nullptr) *count = taken;
  return r;
}

// Runs the labor's performance pass until the recorder holds n answers; false after 30 s.
inline bool AwaitAnswers(CLaborAbstract* labor, const RecordingTmu& tmu, size_t n) {
  return WaitUntil([&] {
    labor->fTAVGatherStart(nullptr);
    return tmu.sent.size() >= n;
  });
}

// Held labors entered in a list by labor id.
class LaborSet {
 public:
  explicit LaborSet(std::initializer_list<const char*> codes) {
    for (const char* code : codes) m_labors.emplace_back(new HeldLabor(code));
    for (auto& l : m_labors) {
      l->Text(std::string(l->fGetCode()) + ".1.0", "v");
      ST_OBJECTLIST_LNKLST_ node{std::atoi(std::strchr(l->fGetCode(), '.') + 1), l.get(), nullptr, nullptr};
      list.fAddNode(&node);
    }
  }
  HeldLabor& operator[](const char* code) {
    for (auto& l : m_labors) {
      if (std::strcmp(l->fGetCode(), code) == 0) return *l;
    }
    return *m_labors.front();
  }
  CObjectList list{D_LIST_ASCENDING, 100, 0};

 private:
  std::vector<std::unique_ptr<HeldLabor>> m_labors;
};

}  // namespace jobstest
