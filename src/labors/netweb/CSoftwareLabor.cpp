// CSoftwareLabor: construction.
#include "labors/netweb/CSoftwareLabor.h"

CSoftwareLabor::CSoftwareLabor() : CLaborPlaceholder("4.25", 0, 0) {}
