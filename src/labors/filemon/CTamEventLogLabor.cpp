// CTamEventLogLabor: construction.
#include "labors/filemon/CTamEventLogLabor.h"

CTamEventLogLabor::CTamEventLogLabor() : CLaborPlaceholder("4.59", 1, 0) {}
