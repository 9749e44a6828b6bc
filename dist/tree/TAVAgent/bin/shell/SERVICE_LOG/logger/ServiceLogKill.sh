#!/bin/sh
# Ends every running column logger: sievelogctl -kill, run from this script's own folder
# (the monitoring agent's control program calls it from its bin folder).
cd "$(dirname "$0")" || exit 1
./sievelogctl -kill
