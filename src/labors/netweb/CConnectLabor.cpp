// CConnectLabor: construction.
#include "labors/netweb/CConnectLabor.h"

CConnectLabor::CConnectLabor() : CLaborPlaceholder("4.19", 1, 0) {}
