#!/bin/bash
# Starts the monitoring agent detached: in a session of its own, with no descriptor of the
# caller above 2 (0-2 on /dev/null), from its bin folder as "./TAVAGENT" under its program
# name (PROCNAME of ../conf/TAVAgent.conf, "TAVAGENT" without one), which the master's
# process checks look for. Returns at once: 0 when the agent was handed to the background,
# 1 when there is no agent program.
bin=$(cd "$(dirname "$0")" && pwd) || exit 1
if [ ! -x "$bin/TAVAGENT" ]; then
  echo "$bin/TAVAGENT not found" >&2
  exit 1
fi
name=TAVAGENT
line=$(grep -m 1 '^[[:space:]]*PROCNAME=' "$bin/../conf/TAVAgent.conf" 2>/dev/null)
value=${line#*=}
# A program name is one plain word.
if [ -n "$value" ] && [[ "$value" =~ ^[A-Za-z0-9_.-]+$ ]]; then name=$value; fi
(
  cd "$bin" || exit 1
  # The whole subshell is read already, so its own descriptors may go too.
  for fd in /proc/$BASHPID/fd/*; do
    n=${fd##*/}
    if [ "$n" -gt 2 ] 2>/dev/null; then eval "exec $n>&-"; fi
  done
  exec setsid /bin/bash -c 'exec -a "$1" ./TAVAGENT' tavagent_start "$name" </dev/null >/dev/null 2>&1
) &
exit 0
