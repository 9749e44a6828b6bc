// CWhoLabor: the logged-in users labor, code "4.42". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CWhoLabor : public CLaborPlaceholder {
 public:
  CWhoLabor();
};
