// CSystemLogGatherLabor: the system-log labor, code "4.52". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CSystemLogGatherLabor : public CLaborPlaceholder {
 public:
  CSystemLogGatherLabor();
};
