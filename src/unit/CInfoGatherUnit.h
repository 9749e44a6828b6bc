// CInfoGatherUnit: the base of the units that run labors' gathers (inventory and performance).
#pragma once

#include <cstdio>

#include "common/CObjectList.h"
#include "common/ProcessFlags.h"
#include "unit/CAbstractUnitIF.h"

class CLaborAbstract;
class CPropManager;

// Holds the labor list it works on and the configuration registry, neither owned; turns the
// command "GATHER" into one gather pass. Everything runs in the thread that sends the command
// (the main thread).
class CInfoGatherUnit : public CAbstractUnitIF {
 public:
  CInfoGatherUnit() = default;
  ~CInfoGatherUnit() override = default;

  int fSetLaborList(CObjectList* list) {
    m_pclLaborList = list;
    return 1;
  }
  CObjectList* fGetLaborList() { return m_pclLaborList; }

  // Stores the registry and returns fDInitUnit(pm); 0 without calling it when pm is null.
  int fInitUnit(CPropManager* pm) override;
  // "GATHER" (exactly): one pass over every labor; records "OK" and returns 1, or records
  // "FAIL" and returns -1 when the pass returned -1. Any other command (or none): -1 with no
  // result recorded.
  int fSetEvent(CVorMsg* msg) override;

  // The derived unit's set-up; 0 stops the agent's start-up.
  virtual int fDInitUnit(CPropManager* pm) = 0;
  // One gather pass: every labor of the list in order when labor is null, else that labor
  // only. -1 when the pass failed, any other value otherwise.
  virtual int fDInfoGather(CLaborAbstract* labor) = 0;

 protected:
  CObjectList* m_pclLaborList = nullptr;
  CPropManager* m_pclPropManager = nullptr;
  char m_strLogMsg[1024] = {};
};

// The walk of a gather pass: step(labor) for the given labor, or for every labor of the list in
// list order. false, with the reason printed in print mode, when there is no list or it is
// empty (nothing is walked then).
template <class Step>
bool fgGatherPassWalk(CObjectList* list, CLaborAbstract* labor, Step step) {
  if (list == nullptr || list->fGetHeadNode() == nullptr) {
    if (g_nPrint == 1) std::fprintf(stderr, list == nullptr ? "ERROR : Labor list is null\n" : "ERROR : Labor is null\n");
    return false;
  }
  if (labor != nullptr) {
    step(labor);
    return true;
  }
  for (ST_OBJECTLIST_LNKLST_* node = list->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (node->m_pvdData != nullptr) step(static_cast<CLaborAbstract*>(node->m_pvdData));
  }
  return true;
}
