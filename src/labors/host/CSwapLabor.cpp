// CSwapLabor: construction.
#include "labors/host/CSwapLabor.h"

CSwapLabor::CSwapLabor() : CLaborPlaceholder("4.8", 1, 0) {}
