// CRouterLabor: construction.
#include "labors/netweb/CRouterLabor.h"

CRouterLabor::CRouterLabor() : CLaborPlaceholder("4.44", 0, 0) {}
