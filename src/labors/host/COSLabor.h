// COSLabor: the operating-system labor, code "4.2". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class COSLabor : public CLaborPlaceholder {
 public:
  COSLabor();
};
