// CFileMonitorLabor: construction.
#include "labors/filemon/CFileMonitorLabor.h"

CFileMonitorLabor::CFileMonitorLabor() : CLaborPlaceholder("4.18", 1, 0) {}
