// CPageLabor: the paging labor, code "4.9". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CPageLabor : public CLaborPlaceholder {
 public:
  CPageLabor();
};
