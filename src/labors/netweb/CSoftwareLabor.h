// CSoftwareLabor: the software labor, code "4.25". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CSoftwareLabor : public CLaborPlaceholder, public CLaborPropLink {
 public:
  CSoftwareLabor();
};
