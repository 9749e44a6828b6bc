// CPCILabor: construction.
#include "labors/host/CPCILabor.h"

CPCILabor::CPCILabor() : CLaborPlaceholder("4.24", 0, 0) {}
