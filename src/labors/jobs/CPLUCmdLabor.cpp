// CPLUCmdLabor: construction.
#include "labors/jobs/CPLUCmdLabor.h"

CPLUCmdLabor::CPLUCmdLabor() : CLaborPlaceholder("4.57", 1, 0) {}
