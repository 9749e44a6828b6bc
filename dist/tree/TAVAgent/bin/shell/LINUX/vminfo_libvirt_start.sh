#!/bin/sh
# Writes what libvirt knows of this host's virtual machines as four table strings for the
# libvirt labor "4.49", each a header row and one row per item (rows begin with 0x03 0x1F '|',
# every field ends with 0x03 0x1F '~'), under ../aproc/shell (relative to the agent's bin
# folder, where the agent runs it):
#   vm_libvirt.dat     VM_NAME, ID, UUID, STATE, VCPU_CNT, MEMORY_KB (maximum memory), one row
#                      per domain of `virsh list --all`, in its order;
#   vdisk_libvirt.dat  VM_NAME, TYPE, DEVICE, TARGET, SOURCE: the rows of
#                      `virsh domblklist --details` whose device is "disk";
#   vdrv_libvirt.dat   the same for the devices "cdrom" and "floppy";
#   vnwt_libvirt.dat   VM_NAME, INTERFACE, TYPE, SOURCE, MODEL, MAC: the rows of `virsh domiflist`.
# virsh runs over a read-only connection to the URI that libvirt's own LIBVIRT_DEFAULT_URI
# selects (libvirt's default without it). Each file is replaced whole (a temporary file, then a
# rename); ../aproc/shell/LIBVirt_Gather_err is left empty on success and holds the error text
# otherwise, the four files then staying as they were. Exit status 0, or 1 after an error.
dir=../aproc/shell
err=$dir/LIBVirt_Gather_err
tmp=$dir/.libvirt_gather.$$
. "${0%/*}/virt_gather.sh"

command -v virsh > /dev/null 2>&1 || fail "virsh not found"

# Domains by UUID, a handle that virsh's own command syntax takes as it is.
if ! virsh -r list --all --uuid > "$tmp.uuids" 2> "$tmp.stderr"; then
  fail "$(cat "$tmp.stderr")"
fi
batch=
while read -r uuid; do
  case $uuid in
    '' | *[!0-9a-fA-F-]*) continue ;;
  esac
  batch="$batch echo @@VM $uuid; dominfo $uuid; echo @@DISK; domblklist $uuid --details; echo @@NIC; domiflist $uuid;"
done < "$tmp.uuids"

: > "$tmp.out"
: > "$tmp.stderr"
if [ -n "$batch" ]; then
  virsh -r "$batch" > "$tmp.out" 2> "$tmp.stderr"
  # A domain that went away since the list is left out; any other error is the gather's.
  if grep -v -e '^error: failed to get domain' -e '^error: Domain not found' -e '^$' "$tmp.stderr" > "$tmp.other"; then
    fail "$(cat "$tmp.other")"
  fi
fi

# Separator bytes inside a value would break the table: they are dropped.
tr -d '\003\037' < "$tmp.out" | awk -v vm="$tmp.vm" -v disk="$tmp.disk" -v drv="$tmp.drv" -v nic="$tmp.nic" '
  function field(text) { return text "\003\037~" }
  function trim(text) { sub(/^ +/, "", text); sub(/ +$/, "", text); return text }
  # The text after the first "Key:" of a dominfo line.
  function value(line) { sub(/^[^:]*: */, "", line); return trim(line) }
  function flush() {
    if (name != "") {
      printf "\003\037|%s%s%s%s%s%s", field(name), field(id), field(uuid), field(state), field(vcpu), field(mem) > vm
      printf "%s", disks_out > disk
      printf "%s", drvs_out > drv
      printf "%s", nics_out > nic
    }
    name = ""; id = ""; uuid = ""; state = ""; vcpu = ""; mem = ""
    disks_out = ""; drvs_out = ""; nics_out = ""
  }
  BEGIN {
    printf "%s%s%s%s%s%s", field("VM_NAME"), field("ID"), field("UUID"), field("STATE"), field("VCPU_CNT"), field("MEMORY_KB") > vm
    printf "%s%s%s%s%s", field("VM_NAME"), field("TYPE"), field("DEVICE"), field("TARGET"), field("SOURCE") > disk
    printf "%s%s%s%s%s", field("VM_NAME"), field("TYPE"), field("DEVICE"), field("TARGET"), field("SOURCE") > drv
    printf "%s%s%s%s%s%s", field("VM_NAME"), field("INTERFACE"), field("TYPE"), field("SOURCE"), field("MODEL"), field("MAC") > nic
    section = ""
  }
  /^@@VM / { flush(); section = "info"; next }
  /^@@DISK$/ { section = "disk"; rows = 0; next }
  /^@@NIC$/ { section = "nic"; rows = 0; next }
  section == "info" {
    if ($0 ~ /^Name:/) name = value($0)
    else if ($0 ~ /^Id:/) id = value($0)
    else if ($0 ~ /^UUID:/) uuid = value($0)
    else if ($0 ~ /^State:/) state = value($0)
    else if ($0 ~ /^CPU\(s\):/) vcpu = value($0)
    else if ($0 ~ /^Max memory:/) { mem = value($0); sub(/ .*/, "", mem) }
    next
  }
  # The rows of a list follow its header and its line of dashes.
  section == "disk" || section == "nic" {
    if (rows == 0) { if ($0 ~ /^-+$/) rows = 1; next }
    if (NF == 0) next
    if (section == "disk") {
      source = $0
      sub(/^ *[^ ]+ +[^ ]+ +[^ ]+ */, "", source)
      row = "\003\037|" field(name) field($1) field($2) field($3) field(trim(source))
      if ($2 == "disk") disks_out = disks_out row
      else if ($2 == "cdrom" || $2 == "floppy") drvs_out = drvs_out row
    } else {
      source = ""
      for (i = 3; i <= NF - 2; i++) source = source (i > 3 ? " " : "") $i
      nics_out = nics_out "\003\037|" field(name) field($1) field($2) field(source) field($(NF - 1)) field($NF)
    }
    next
  }
  END { flush() }
' || fail "virsh output could not be turned into tables"

for f in disk drv nic; do
  [ -f "$tmp.$f" ] || fail "table $f was not written"
done
mv -f "$tmp.disk" "$dir/vdisk_libvirt.dat" &&
  mv -f "$tmp.drv" "$dir/vdrv_libvirt.dat" &&
  mv -f "$tmp.nic" "$dir/vnwt_libvirt.dat" &&
  mv -f "$tmp.vm" "$dir/vm_libvirt.dat" || fail "tables could not be put in place"
set_error ""
exit 0
