// CSystemStatusLabor: the system status labor, code "4.55". The agent has no source for sensor
// and fan status: the labor answers that its two items exist, without a value.
#pragma once

#include "unit/CLaborAbstract.h"

// Owns nothing; main thread only.
class CSystemStatusLabor : public CLaborAbstract {
 public:
  CSystemStatusLabor();

  // Nothing to gather: 0 (no inventory file).
  int fINVGatherStart(CQapData* msg) override;
  // Nothing to gather: 1.
  int fTAVGatherStart(CQapData* msg) override;
  // 0 without a record for "4.55.1.0", "4.55.2.0" and their leading parts; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Read-only: 0 for every SET.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;
};
