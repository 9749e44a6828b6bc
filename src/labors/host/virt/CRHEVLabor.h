// CRHEVLabor: the RHEV host labor, code "4.47". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CRHEVLabor : public CLaborPlaceholder {
 public:
  CRHEVLabor();
};
