#!/bin/sh
# agentstart.sh: starts the agent pair of this tree; the master agent, started by its control
# program in its bin folder, starts the monitoring agent. Run at boot by the rc file of
# utils/INSTALL/AgentConf.sh. Exits with orvanectl's status.
cd "$(dirname -- "$0")/Orvane/bin" || exit 1
exec ./orvanectl -start
