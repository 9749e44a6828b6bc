// CLaborPlaceholder: the stand-in base of labors whose gathering is not written yet. Such a
// labor has its code, gather type and always-gather setting, so the registry and the gather
// units can hold and schedule it, but it gathers nothing and answers no identifier.
#pragma once

#include "unit/CLaborAbstract.h"

// Nothing of its own: the contract's defaults, then the code, the gather type and, when
// always is 1, the always-gather flag of the derived labor.
class CLaborPlaceholder : public CLaborAbstract {
 public:
  CLaborPlaceholder(const char* code, int gatherType, int always) {
    fSetCode(code);
    m_nGatherType = gatherType;
    if (always == 1) fSetWevChkFlag(1);
  }

  // Gathers nothing: 0.
  int fTAVGatherStart(CQapData*) override { return 0; }
  int fINVGatherStart(CQapData*) override { return 0; }
  // Serves no identifier: -1 with no record.
  int fCheckOID(char*, ST_VB_LNKLST_** rec) override {
    if (rec != nullptr) *rec = nullptr;
    return -1;
  }
  // Takes no SET or RESPONSE: -1 (not served) with no binding taken.
  int fSetOID(CQapData*, int, int* count, CQapData*) override {
    if (count != nullptr) *count = 0;
    return -1;
  }
};
