// CManagerMonitorLabor: labor "2.3", the manager monitor labor: the master's manager sessions.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 1, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET. It holds
// the configuration registry (fSetPropManager) and the TCP manager unit (fSetTCPManagerUnit),
// neither owned.
class CManagerMonitorLabor : public CLaborPlaceholder, public CLaborPropLink, public CLaborTcpLink {
 public:
  CManagerMonitorLabor() : CLaborPlaceholder("2.3", 1, 0) {}
};
