// CClusterInfoLabor: the cluster labor, code "4.41". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CClusterInfoLabor : public CLaborPlaceholder {
 public:
  CClusterInfoLabor();
};
