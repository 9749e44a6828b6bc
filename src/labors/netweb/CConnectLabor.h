// CConnectLabor: the TCP connect labor, code "4.19". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CConnectLabor : public CLaborPlaceholder {
 public:
  CConnectLabor();
};
