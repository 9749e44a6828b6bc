// CHBALabor: construction.
#include "labors/host/CHBALabor.h"

CHBALabor::CHBALabor() : CLaborPlaceholder("4.62", 1, 1) {}
