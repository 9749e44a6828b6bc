// CInterfaceInfoLabor: the network-interface labor, code "4.6". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CInterfaceInfoLabor : public CLaborPlaceholder {
 public:
  CInterfaceInfoLabor();
};
