// CVMWareLabor: the VMware host labor, code "4.30". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CVMWareLabor : public CLaborPlaceholder {
 public:
  CVMWareLabor();
};
