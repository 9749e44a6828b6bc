// CWtmplogLabor: the boot-event (wtmp) labor, code "4.100". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CWtmplogLabor : public CLaborPlaceholder {
 public:
  CWtmplogLabor();
};
