// CHBALabor: the host-bus-adapter labor, code "4.62". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CHBALabor : public CLaborPlaceholder {
 public:
  CHBALabor();
};
