// CPLUFileTransferLabor: construction.
#include "labors/jobs/CPLUFileTransferLabor.h"

CPLUFileTransferLabor::CPLUFileTransferLabor() : CLaborPlaceholder("4.61", 1, 0) {}
