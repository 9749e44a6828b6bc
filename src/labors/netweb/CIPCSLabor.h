// CIPCSLabor: the IPC status labor, code "4.54". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CIPCSLabor : public CLaborPlaceholder {
 public:
  CIPCSLabor();
};
