// The column logger's control profile: "./sievelog", its status files cleared before a start.
#include "tools/sievelogctl/SievelogCtl.h"

const ST_SERVICE_CTL_PROFILE g_stSievelogCtlProfile = {
    "./sievelog",
    "sievelog",
    "sievelog_status*",
    " -start servicelog.conf : Agent start\n",
};
