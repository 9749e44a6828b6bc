// CRouterLabor: the route table labor, code "4.44". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CRouterLabor : public CLaborPlaceholder {
 public:
  CRouterLabor();
};
