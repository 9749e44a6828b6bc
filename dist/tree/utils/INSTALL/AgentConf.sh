#!/bin/sh
# AgentConf.sh INSTALL_PATH -add=RC | -del=RC
# Registers (-add) or removes (-del) the start of the agents at boot. RC names a file in /etc:
# a name beginning "rc." stands as it is, any other name N gives "rc.N2" (the default "nvell"
# gives /etc/rc.nvell2); a name holding "/" is refused. -add writes the rc file (mode 0700),
# which starts INSTALL_PATH/agentstart.sh from INSTALL_PATH, and registers it: an inittab line
# "rvq1:3:once:/etc/rc.NAME > /dev/null 2>&1" where /etc/inittab exists, else a systemd unit
# "orvane-rc.NAME.service" enabled with systemctl. -del removes both; INSTALL_PATH is then
# not used (bootregctl passes "/").
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a scratch root).
# Exit status: 0 done; 1 when the registration failed; 2 on a wrong call.
root="${ORV_HOST_ROOT:-}"
if [ "$#" -ne 2 ]; then
  echo "usage: AgentConf.sh INSTALL_PATH -add=RC | -del=RC" >&2
  exit 2
fi
install_path=$1
case $2 in
  -add=*) action=add; name=${2#-add=} ;;
  -del=*) action=del; name=${2#-del=} ;;
  *)
    echo "AgentConf.sh: the second argument is -add=RC or -del=RC" >&2
    exit 2
    ;;
esac
case $name in
  '' | *"/"* | . | ..)
    echo "AgentConf.sh: not a file name in /etc: $name" >&2
    exit 2
    ;;
  rc.*) ;;
  *) name="rc.${name}2" ;;
esac
rc="/etc/$name"
unit="orvane-$name.service"
unit_file="$root/etc/systemd/system/$unit"
inittab="$root/etc/inittab"
id=rvq1

# One shell word in single quotes.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

# Rewrites the inittab without the lines of this rc file (id rvq1, naming the file); with a
# second argument that line is appended. The file keeps its mode and is renamed into place.
inittab_set() {
  tmp=$(mktemp "$inittab.XXXXXX") || return 1
  AGENTCONF_ID="$id:" AGENTCONF_RC="$rc" awk '
    index($0, ENVIRON["AGENTCONF_ID"]) == 1 && index($0, ENVIRON["AGENTCONF_RC"]) > 0 { next }
    { print }' "$inittab" > "$tmp" &&
    { [ -z "${1:-}" ] || printf '%s\n' "$1" >> "$tmp"; } &&
    chmod --reference="$inittab" "$tmp" && mv -f "$tmp" "$inittab" && return 0
  rm -f "$tmp"
  return 1
}

if [ "$action" = add ]; then
  case $install_path in
    /*) ;;
    *)
      echo "AgentConf.sh: the install path must be absolute: $install_path" >&2
      exit 2
      ;;
  esac
  q=$(quote "$install_path")
  mkdir -p "$root/etc" || exit 1
  tmp=$(mktemp "$root$rc.XXXXXX") || exit 1
  {
    echo '#!/bin/sh'
    echo "LD_LIBRARY_PATH=\$LD_LIBRARY_PATH:$q/LIB"
    echo 'export LD_LIBRARY_PATH'
    echo "cd $q;$q/agentstart.sh"
  } > "$tmp" && chmod 0700 "$tmp" && mv -f "$tmp" "$root$rc" || { rm -f "$tmp"; exit 1; }
  if [ -f "$inittab" ]; then
    inittab_set "$id:3:once:$rc > /dev/null 2>&1" || exit 1
    echo "AgentConf.sh: $rc added to /etc/inittab"
  else
    mkdir -p "$root/etc/systemd/system" || exit 1
    cat > "$unit_file" <<UNIT || exit 1
[Unit]
Description=Orvane agents start at boot ($rc)
After=network.target

[Service]
Type=oneshot
RemainAfterExit=yes
KillMode=process
ExecStart=$rc

[Install]
WantedBy=multi-user.target
UNIT
    systemctl daemon-reload > /dev/null 2>&1
    systemctl enable "$unit" || exit 1
    echo "AgentConf.sh: $rc added as $unit"
  fi
  exit 0
fi

status=0
if [ -f "$inittab" ]; then
  inittab_set || status=1
fi
if [ -f "$unit_file" ]; then
  systemctl disable "$unit" || status=1
  rm -f "$unit_file"
  systemctl daemon-reload > /dev/null 2>&1
fi
rm -f "$root$rc"
echo "AgentConf.sh: $rc removed"
exit "$status"
