#!/usr/bin/env bash
# Checks that the installed pair in ROOT (default /opt/orvane) answers: the QAP test client of
# the end-to-end tests (tests/unit/qap_peer.py) connects to the master agent on 127.0.0.1 as the
# local check manager (MANAGER50 of ManagerInfo.conf, which setup.sh writes) and asks the
# monitoring agent, process id 4, through the master for its 1-minute load average
# ("4.3.10.0"). Prints the value; exit status 0 when it came, 1 otherwise. The monitoring agent
# connects to the master within about 30 seconds of a start: until then the master answers
# error status 3 and the GET is tried again, for up to SECONDS_TO_WAIT (default 60). Runs as
# root (the key file is readable by root alone); started by another user it runs itself
# through sudo.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-/opt/orvane}"
wait_for="${SECONDS_TO_WAIT:-60}"
managers="$root/Orvane/conf/ManagerInfo.conf"
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "check.sh: run it as root (sudo is not installed)" >&2; exit 1; }
  exec sudo -- env SECONDS_TO_WAIT="$wait_for" bash "$0" "$@"
fi

# The last value of a key in a settings file ("" when absent).
setting() { [ -r "$2" ] || return 0; sed -n "s/^$1=//p" "$2" | tail -n 1; }
port="$(setting MASTER_AGENT_LISTEN_PORT "$root/Orvane/conf/MasterAgent.conf")"
key="$(setting MANAGER50_KEY "$managers")"
id="$(setting MANAGER50_ID "$managers")"
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ -z "$key" ] || ! [[ "${id:-1}" =~ ^[0-9]+$ ]]; then
  echo "check.sh: no listening port in $root/Orvane/conf/MasterAgent.conf or no MANAGER50_KEY in $managers" >&2
  exit 1
fi

# A client that ended makes a write to it fail, not end this script.
trap '' PIPE
work="$(mktemp -d)"
mkfifo "$work/to" "$work/from"
peer_pid=""
# The client's next line into $line, "" after the seconds or at its end.
next() { line=""; IFS= read -r -t "$1" line <&"$from_peer" || true; }
# Connects the client as the check manager: 0 when the master accepted the key.
connect() {
  python3 "$top/tests/unit/qap_peer.py" connect "$port" "$key" "${id:-1}" < "$work/to" > "$work/from" 2>&1 &
  peer_pid=$!
  exec {to_peer}>"$work/to" {from_peer}<"$work/from"
  line=""
  until [[ "$line" == ANSWER* || "$line" == CLOSED* ]]; do
    next 10
    [ -n "$line" ] || break
  done
  [[ "$line" == ANSWER*" err=0 "* ]]
}
disconnect() {
  [ -n "$peer_pid" ] || return 0
  echo close >&"$to_peer" 2>/dev/null || true
  exec {from_peer}<&- {to_peer}>&-
  wait "$peer_pid" 2>/dev/null || true
  peer_pid=""
}
trap 'disconnect; rm -rf "$work"' EXIT

# The master listens a moment after its start, the monitoring agent connects to it within
# about 30 seconds: both are waited for.
deadline=$((SECONDS + wait_for))
until connect; do
  disconnect
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "check.sh: the master on 127.0.0.1:$port refused the check manager or did not answer: ${line:-nothing}" >&2
    exit 1
  fi
  sleep 2
done
req=1
while :; do
  echo "ask 4 3 $req 0 4.3.10.0" >&"$to_peer"
  line=""
  while [[ "$line" != PKT*" req=$req "* ]]; do
    next 10
    [ -n "$line" ] && [[ "$line" != CLOSED* ]] || break
  done
  if [[ "$line" == PKT*" err=0 "* ]]; then
    hex="$(sed -n 's/.* oid=4\.3\.10\.0 type=[0-9]* key=\([0-9a-f]*\).*/\1/p' <<<"$line")"
    value="$(python3 -c 'import struct,sys; print("%.2f" % struct.unpack(">f", bytes.fromhex(sys.argv[1]))[0])' "$hex" 2>/dev/null || echo "$hex")"
    echo "the pair answers: 1-minute load average (4.3.10.0) = $value"
    exit 0
  fi
  if [[ "$line" != PKT*" err=3 "* ]] || [ "$SECONDS" -ge "$deadline" ]; then
    echo "check.sh: no answer from the monitoring agent through the master: ${line:-nothing}" >&2
    exit 1
  fi
  sleep 2
  req=$((req + 1))
done
