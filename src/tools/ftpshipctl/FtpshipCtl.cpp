// The FTP sender's control profile: "./ftpship", nothing cleared before a start.
#include "tools/ftpshipctl/FtpshipCtl.h"

const ST_SERVICE_CTL_PROFILE g_stFtpshipCtlProfile = {
    "./ftpship",
    "ftpship",
    nullptr,
    " -start ftpinfo.conf   : Agent start\n",
};
