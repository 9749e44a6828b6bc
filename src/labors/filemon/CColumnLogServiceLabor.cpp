// CColumnLogServiceLabor: construction.
#include "labors/filemon/CColumnLogServiceLabor.h"

CColumnLogServiceLabor::CColumnLogServiceLabor() : CLaborPlaceholder("4.45", 1, 0) {}
