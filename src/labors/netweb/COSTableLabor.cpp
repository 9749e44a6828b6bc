// COSTableLabor: construction.
#include "labors/netweb/COSTableLabor.h"

COSTableLabor::COSTableLabor() : CLaborPlaceholder("4.53", 1, 1) {}
