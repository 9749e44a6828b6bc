// COSTableLabor: the OS table labor, code "4.53". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class COSTableLabor : public CLaborPlaceholder {
 public:
  COSTableLabor();
};
