// The event unit's benchmark pieces: a labor that answers from its table, a unit that takes the
// reply and drops it, and an event unit without settings.
#pragma once

#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "unit/CEventUnit.h"
#include "unit/CLaborAbstract.h"

namespace bench {

// A labor answering from its table by identifier, as the labors do.
class TableLabor : public CLaborAbstract {
 public:
  explicit TableLabor(const char* code = "4.3") { fSetCode(code); }
  int fTAVGatherStart(CQapData*) override { return 0; }
  int fINVGatherStart(CQapData*) override { return 0; }
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override {
    return m_pclVBList->fSearchOIDPosition(oid, rec) >= 0 ? 1 : -1;
  }
  int fSetOID(CQapData*, int, int*, CQapData*) override { return 0; }
};

// Takes the reply as the TCP manager unit would and drops it, keeping its binding count.
class SinkUnit : public CAbstractUnitIF {
 public:
  SinkUnit() { fSetCode("TMU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg* msg) override {
    if (CQapData* reply = msg->fGetQapData()) bindings = reply->getVBLength();
    return 1;
  }
  int bindings = 0;
};

class BenchEventUnit : public CEventUnit {
 public:
  BenchEventUnit() { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
};

}  // namespace bench
