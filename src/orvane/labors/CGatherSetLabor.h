// CGatherSetLabor: the master's gather-set labor "2.9": switches the gathering of the
// master's listed labors on and off.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CObjectList;

// Not gathering yet: it has its code and gather type 0, holds the shared labor list (not
// owned) and takes the timings the inventory gather unit gives it; it gathers nothing, serves
// no identifier and takes no SET.
class CGatherSetLabor : public CLaborPlaceholder {
 public:
  CGatherSetLabor() : CLaborPlaceholder("2.9", 0, 0) {}

  // Stores the labor list it will switch; 1.
  int fSetLaborList(CObjectList* list) {
    m_pclLaborList = list;
    return 1;
  }
  CObjectList* fGetLaborList() { return m_pclLaborList; }
  // The saved gather switches are not read yet: 0 (nothing applied).
  int fGatherFileChk() { return 0; }

 private:
  CObjectList* m_pclLaborList = nullptr;
};
