// CColumnLogServiceLabor: the column-log service labor, code "4.45". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CColumnLogServiceLabor : public CLaborPlaceholder, public CLaborPropLink {
 public:
  CColumnLogServiceLabor();
};
