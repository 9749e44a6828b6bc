// ftpshipctl: what makes the shared control program the FTP sender's.
#pragma once

#include "tools/shared/ServiceCtl.h"

extern const ST_SERVICE_CTL_PROFILE g_stFtpshipCtlProfile;
