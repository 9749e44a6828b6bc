// CPCILabor: the PCI device labor, code "4.24". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CPCILabor : public CLaborPlaceholder {
 public:
  CPCILabor();
};
