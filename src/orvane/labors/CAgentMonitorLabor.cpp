// CAgentMonitorLabor: the process-wide alive-report flag.
#include "orvane/labors/CAgentMonitorLabor.h"

int g_nAliveSendFlag = 0;
