// CWebServiceLabor: the web-server access-log labor, code "4.43". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CWebServiceLabor : public CLaborPlaceholder {
 public:
  CWebServiceLabor();
};
