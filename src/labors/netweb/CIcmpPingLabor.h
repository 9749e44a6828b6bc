// CIcmpPingLabor: the ping labor, code "4.20". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CIcmpPingLabor : public CLaborPlaceholder {
 public:
  CIcmpPingLabor();
};
