// COSLabor: construction.
#include "labors/host/COSLabor.h"

COSLabor::COSLabor() : CLaborPlaceholder("4.2", 1, 1) {}
