// CLogRegexLabor: the regular-expression log monitor labor, code "4.58". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CLogRegexLabor : public CLaborPlaceholder, public CLaborTcpLink, public CLaborPropLink {
 public:
  CLogRegexLabor();
};
