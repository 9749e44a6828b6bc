// CAgentMonitorLabor: labor "2.2", the agent monitor labor: the module agents' sessions and
// their alive reports.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

// 1 once the agent monitor labor has reported a module agent alive in an event; cleared by
// the master's inventory gather unit whenever it sends its event to a manager. Main thread.
extern int g_nAliveSendFlag;

// Not gathering yet: it has its code and gather type 1, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET. It
// holds the configuration registry (fSetPropManager) and the TCP manager unit
// (fSetTCPManagerUnit), neither owned.
class CAgentMonitorLabor : public CLaborPlaceholder, public CLaborPropLink, public CLaborTcpLink {
 public:
  CAgentMonitorLabor() : CLaborPlaceholder("2.2", 1, 0) {}
};
