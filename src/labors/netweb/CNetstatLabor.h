// CNetstatLabor: the netstat labor, code "4.12". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CNetstatLabor : public CLaborPlaceholder {
 public:
  CNetstatLabor();
};
