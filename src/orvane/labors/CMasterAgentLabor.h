// CMasterAgentLabor: labor "2.1", the master agent labor: the master's own settings, state and
// stop request.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 1, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET. It holds
// the configuration registry (fSetPropManager), neither owned.
class CMasterAgentLabor : public CLaborPlaceholder, public CLaborPropLink {
 public:
  CMasterAgentLabor() : CLaborPlaceholder("2.1", 1, 0) {}
};
