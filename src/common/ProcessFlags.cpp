// Storage of the process-wide flags.
#include "common/ProcessFlags.h"

int g_nPrint = 0;
int g_nVAGENT_type = 0;
