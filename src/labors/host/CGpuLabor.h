// CGpuLabor: the GPU labor, code "4.63". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CGpuLabor : public CLaborPlaceholder {
 public:
  CGpuLabor();
};
