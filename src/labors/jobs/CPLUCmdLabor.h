// CPLUCmdLabor: the remote command labor, code "4.57". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CPLUCmdLabor : public CLaborPlaceholder, public CLaborTcpLink, public CLaborPropLink {
 public:
  CPLUCmdLabor();
};
