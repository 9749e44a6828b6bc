// CDiskIOLabor: the disk I/O labor, code "4.5". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CDiskIOLabor : public CLaborPlaceholder {
 public:
  CDiskIOLabor();
};
