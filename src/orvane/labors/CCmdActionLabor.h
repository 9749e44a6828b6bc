// CCmdActionLabor: labor "2.4", the command action labor: commands a manager has the master run.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET. It holds
// the configuration registry (fSetPropManager) and the TCP manager unit (fSetTCPManagerUnit),
// neither owned.
class CCmdActionLabor : public CLaborPlaceholder, public CLaborPropLink, public CLaborTcpLink {
 public:
  CCmdActionLabor() : CLaborPlaceholder("2.4", 0, 0) {}
};
