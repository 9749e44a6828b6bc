// CSystemStatusLabor: construction.
#include "labors/netweb/CSystemStatusLabor.h"

CSystemStatusLabor::CSystemStatusLabor() : CLaborPlaceholder("4.55", 1, 0) {}
