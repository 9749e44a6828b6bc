// The profile of orvanectl: names, files and scripts of the master agent.
#include "tools/orvanectl/COrvaneCtl.h"

namespace {

// Left-overs of the last run, removed before a start, in this order; the installation's
// init_cmd.sh runs last.
const ST_CTL_STEP kCleanUp[] = {
    {D_STEP_REMOVE, ".", "orvane_status*"},
    {D_STEP_CLEAR, "../aproc/shell", nullptr},
    {D_STEP_REMOVE, "../aproc/shell/socket", "*"},
    {D_STEP_REMOVE, ".", "locale.txt"},
    {D_STEP_REMOVE, ".", "zv_cmd_*.sh"},
    {D_STEP_SCRIPT, "./init_cmd.sh", nullptr},
};

const char* const kRestore[] = {"../conf/MasterAgent.conf", "../conf/ManagerInfo.conf"};

}  // namespace

const ST_AGENT_CTL_PROFILE g_stOrvaneCtlProfile = {
    "./orvanectl",
    "start orvanectl PPID[%d]\n",
    "orvanectl file stat failed\n",
    "ORVANE",
    "../conf/MasterAgent.conf",
    "orvane_status_",
    kCleanUp,
    static_cast<int>(sizeof(kCleanUp) / sizeof(kCleanUp[0])),
    kRestore,
    static_cast<int>(sizeof(kRestore) / sizeof(kRestore[0])),
    nullptr,
    0,
    "./shell/Orvane_ps_kill.sh",
    15,
    0,
    1,
    "../log/%04d%02d%02d_ov_ctl.log",
};
