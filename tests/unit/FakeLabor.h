// A labor for tests: honours the contract over its own binding table, counts its gathers,
// and lets a test script its answers to fSetOID.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitFlags.h"

class FakeLabor : public CLaborAbstract {
 public:
  using SetFn = std::function<int(FakeLabor*, CQapData*, int, int*, CQapData*)>;

  explicit FakeLabor(const char* code, int gatherType = 1) {
    fSetCode(code);
    m_nGatherType = gatherType;
  }
  // The real-time table is the derived labor's to delete.
  ~FakeLabor() override { delete m_pclVBListRPM; }

  // The common form: gathers when the minimum time has passed, when it never gathered, or
  // while a real-time request is answered; stamps the gather time when it gathers.
  int fTAVGatherStart(CQapData*) override {
    ++tavCalls;
    if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag == 0) return 0;
    ++tavGathers;
    realGtrSeen.push_back(m_nRealGtrFlag);
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return tavResult;
  }
  int fINVGatherStart(CQapData*) override {
    ++invCalls;
    return invResult;
  }
  // Served: the table's bindings (1) and the identifiers in known (0); the rest is -1. While
  // g_nRUL6CPURealGather is set it answers from m_pclVBListRPM when there is one.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override {
    ++checkCalls;
    cpuRealSeen.push_back(g_nRUL6CPURealGather);
    CVBList* table = (g_nRUL6CPURealGather == 1 && m_pclVBListRPM != nullptr) ? m_pclVBListRPM : m_pclVBList;
    ST_VB_LNKLST_* found = nullptr;
    if (table->fSearchOIDPosition(oid, &found) >= 0) {
      *rec = found;
      return 1;
    }
    *rec = nullptr;
    return known.count(oid) != 0 ? 0 : -1;
  }
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override {
    ++setCalls;
    sessionKeys.push_back(m_strSetSessionInfo);
    origins.push_back({m_nSetSessionIndex, m_nSetSessionProcessID});
    return onSet ? onSet(this, request, pos, count, reply) : 0;
  }

  // A text value (its zero not counted in the length).
  int AddText(const std::string& oid, const std::string& value, int flag = 1, char type = 4) {
    return fAddVBList(const_cast<char*>(oid.c_str()), type, static_cast<int>(value.size()),
                      const_cast<char*>(value.c_str()), flag);
  }
  int AddInt(const std::string& oid, int value, int flag = 3, char type = 2) {
    return fAddVBList(const_cast<char*>(oid.c_str()), type, sizeof(value), &value, flag);
  }

  int tavCalls = 0;
  int tavGathers = 0;
  int invCalls = 0;
  int checkCalls = 0;
  int setCalls = 0;
  int tavResult = 1;
  int invResult = 1;
  std::set<std::string> known;
  std::vector<int> realGtrSeen;
  std::vector<int> cpuRealSeen;
  std::vector<std::string> sessionKeys;
  std::vector<std::pair<int, int>> origins;
  SetFn onSet;
};
