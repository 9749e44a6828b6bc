// CDiskIOLabor: construction.
#include "labors/host/CDiskIOLabor.h"

CDiskIOLabor::CDiskIOLabor() : CLaborPlaceholder("4.5", 1, 1) {}
