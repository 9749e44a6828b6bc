// CSemLabor: construction.
#include "labors/host/CSemLabor.h"

CSemLabor::CSemLabor() : CLaborPlaceholder("4.23", 0, 0) {}
