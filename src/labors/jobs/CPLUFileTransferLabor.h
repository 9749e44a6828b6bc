// CPLUFileTransferLabor: the file transfer labor, code "4.61". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting and stores its collaborators; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CPLUFileTransferLabor : public CLaborPlaceholder, public CLaborTcpLink, public CLaborPropLink {
 public:
  CPLUFileTransferLabor();
};
