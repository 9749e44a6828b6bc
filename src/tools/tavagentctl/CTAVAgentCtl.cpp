// The profile of tavagentctl: names, files and scripts of the monitoring agent.
#include "tools/tavagentctl/CTAVAgentCtl.h"

namespace {

// Left-overs of the last run, removed before a start, in this order.
const ST_CTL_STEP kCleanUp[] = {
    {D_STEP_REMOVE, ".", "tavagent_status*"},
    {D_STEP_REMOVE, "../aproc/shell", "*.dat"},
    {D_STEP_REMOVE, "../aproc/shell", "*.txt"},
    {D_STEP_REMOVE, "../aproc/shell", "sult_"},
    {D_STEP_REMOVE, "../aproc/shell", "4*"},
    {D_STEP_REMOVE, "../aproc/shell", "errlog_*"},
    {D_STEP_REMOVE, "../aproc/shell", "errpt_p.log"},
    {D_STEP_REMOVE, "../../utils/ETC", "klog.log"},
    {D_STEP_REMOVE, "../aproc/shell", "Glance*"},
    {D_STEP_QUIET_SCRIPT, "./shell/SERVICE_LOG/logger/ServiceLogKill.sh", nullptr},
    {D_STEP_REMOVE, ".", "locale.txt"},
};

const char* const kRestore[] = {"../conf/TAVAgent.conf"};

// The helpers the agent may have started, stopped before the agent is stopped or killed.
const char* const kKillList[] = {
    "./shell/WebServiceKill.sh",
    "./shell/AIX/Micro_kill.sh",
    "./shell/SERVICE_LOG/logger/ServiceLogKill.sh",
};

}  // namespace

const ST_AGENT_CTL_PROFILE g_stTAVAgentCtlProfile = {
    "./tavagentctl",
    "start tavgentctl PPID[%d]\n",
    "tavagentctl file stat failed\n",
    "TAVAGENT",
    "../conf/TAVAgent.conf",
    "tavagent_status_",
    kCleanUp,
    static_cast<int>(sizeof(kCleanUp) / sizeof(kCleanUp[0])),
    kRestore,
    1,
    kKillList,
    static_cast<int>(sizeof(kKillList) / sizeof(kKillList[0])),
    "./shell/TAVAgent_ps_kill.sh",
    10,
    1,
    0,
    "../log/%04d%02d%02d_tav_ctl.log",
};
