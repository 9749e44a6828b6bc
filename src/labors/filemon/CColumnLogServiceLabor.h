// CColumnLogServiceLabor: the column-log service labor, code "4.45". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CPropManager;

class CColumnLogServiceLabor : public CLaborPlaceholder {
 public:
  CColumnLogServiceLabor();

  // Stores the configuration registry; 1.
  int fSetPropManager(CPropManager* pm) {
    m_pclPropManager = pm;
    return 1;
  }

  CPropManager* m_pclPropManager = nullptr;  // not owned
};
