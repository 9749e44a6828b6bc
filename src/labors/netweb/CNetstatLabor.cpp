// CNetstatLabor: construction.
#include "labors/netweb/CNetstatLabor.h"

CNetstatLabor::CNetstatLabor() : CLaborPlaceholder("4.12", 1, 1) {}
