// CShmLabor: the shared-memory labor, code "4.21". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CShmLabor : public CLaborPlaceholder {
 public:
  CShmLabor();
};
