// Tests of the master's own labors: the run-time tree with recording stand-ins of the
// configuration setter, the update tool and the boot-entry remover, the run's registry and
// logger, SET requests built from tables and the "oid type value" lines a labor answers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/CPropManager.h"
#include "messaging/CQapData.h"
#include "messaging/CVBList.h"
#include "messaging/QapTypes.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneTree.h"
#include "unit/CLaborAbstract.h"

namespace orvtest {

// One binding of a request: identifier, type and value as text.
struct Vb {
  std::string oid;
  char type;
  std::string value;
};

// A SET (or another PDU) holding the bindings.
inline void FillRequest(CQapData* request, const std::vector<Vb>& vbs, char pdu = D_PDU_SET) {
  request->setVersion(1);
  request->setPduType(pdu);
  for (const Vb& vb : vbs) request->set_vb(vb.oid.c_str(), vb.type, vb.value.c_str());
}

// The bindings of a message as "oid type value" lines.
inline std::vector<std::string> Bindings(const CQapData& message) {
  std::vector<std::string> out;
  for (int i = 0; i < message.getVBLength(); ++i) {
    char oid[256] = {};
    char value[4096] = {};
    const char type = message.get_vb(i, oid, sizeof(oid), value, sizeof(value));
    out.push_back(std::string(oid) + " " + std::to_string(static_cast<unsigned char>(type)) + " " + value);
  }
  return out;
}

// What fCheckOID answers for oid: "-1", "0", or "1 <type> <flag> <value>" with numbers in
// decimal (TIMETICKS of 8 bytes as one 64-bit number).
inline std::string Answer(CLaborAbstract& labor, const std::string& oid) {
  std::string asked = oid;
  ST_VB_LNKLST_* rec = nullptr;
  CVBList::Guard hold(*labor.fGetVBList());
  const int found = labor.fCheckOID(&asked[0], &rec);
  if (found != 1) return std::to_string(found);
  const char* v = rec->m_nLength < static_cast<int>(sizeof(rec->m_strValue)) ? rec->m_strValue
                                                                              : static_cast<const char*>(rec->m_pvdValue);
  std::string value;
  if (rec->m_chValueType == D_VB_OCTETSTRING) {
    value.assign(v, static_cast<size_t>(rec->m_nLength));
  } else if (rec->m_nLength == 8) {
    int64_t n = 0;
    std::memcpy(&n, v, 8);
    value = std::to_string(n);
  } else if (rec->m_nLength == 4) {
    uint32_t n = 0;
    std::memcpy(&n, v, 4);
    value = std::to_string(n);
  } else if (rec->m_nLength == 1) {
    value = std::to_string(static_cast<int>(v[0]));
  }
  return "1 " + std::to_string(static_cast<unsigned char>(rec->m_chValueType)) + " " + std::to_string(rec->m_nGtrFlag) +
         " " + value;
}

// The master's tree with utils/ETC/Runto (the shipped one) and recording stand-ins at
// utils/ETC/Confset, utils/RENEWER/Renewer and utils/INSTALL/bootregctl: each call appends
// its arguments, one a line, and a line "--" to "<stand-in>.args".
class MasterLaborTree : public OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    for (const char* d : {"utils/ETC", "utils/RENEWER", "Orvane/aproc/inv"}) ::mkdir(m_dir.file(d).c_str(), 0755);
    Script("utils/ETC/Runto", ReadFile(ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto"));
    for (const char* s : {"utils/ETC/Confset", "utils/RENEWER/Renewer", "utils/INSTALL/bootregctl"}) StandIn(s);
  }
  void TearDown() override {
    delete m_top;
    m_top = nullptr;
    OrvaneTree::TearDown();
  }
  void Script(const std::string& rel, const std::string& body) const {
    m_dir.write(rel, body);
    ::chmod(m_dir.file(rel).c_str(), 0755);
  }
  void StandIn(const std::string& rel) const {
    Script(rel, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\necho -- >> \"$0.args\"\n");
  }
  // The calls a stand-in recorded: one entry per call, its arguments joined by "|".
  std::vector<std::string> Calls(const std::string& rel) const {
    std::vector<std::string> calls;
    std::string current;
    bool first = true;
    const std::string text = ReadFile(m_dir.file(rel + ".args"));
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line == "--") {
        calls.push_back(current);
        current.clear();
        first = true;
        continue;
      }
      current += (first ? "" : "|") + line;
      first = false;
    }
    return calls;
  }
  // The run's registry and logger from MasterAgent.conf (with the extra lines) and an empty
  // ManagerInfo.conf.
  CPropManager* Registry(const std::string& extra) {
    WriteMaster(extra);
    WriteConf("ManagerInfo.conf", "# managers\n");
    m_top = new CDUnitManagerUnit();
    if (m_top->fDMakeConfManager() != 1) return nullptr;
    return m_top->fGetPropManager();
  }

  CDUnitManagerUnit* m_top = nullptr;
};

}  // namespace orvtest
