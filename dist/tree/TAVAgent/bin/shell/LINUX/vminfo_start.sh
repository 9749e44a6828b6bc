#!/bin/sh
# Writes what the RHEV host agent (vdsm, asked through `vdsm-client Host getVMFullList`) knows of
# this host's virtual machines as four table strings for the RHEV labor "4.47", each a header
# row and one row per item (rows begin with 0x03 0x1F '|', every field ends with 0x03 0x1F '~'),
# under ../aproc/shell (relative to the agent's bin folder, where the agent runs it):
#   vm.dat     VM_NAME, VMID, STATUS, VCPU_CNT, MEMORY_MB, one row per virtual machine;
#   vdisk.dat  VM_NAME, DEVICE, TARGET, INTERFACE, FORMAT, PATH: its devices of type "disk"
#              whose device is "disk" or "lun";
#   vdrv.dat   the same for the devices "cdrom" and "floppy";
#   vnwt.dat   VM_NAME, NAME, NETWORK, MODEL, MAC: its devices of type "interface".
# A value vdsm does not give is "-". Each file is replaced whole (a temporary file, then a
# rename); ../aproc/shell/RHEV_Gather_err is left empty on success and holds the error text
# otherwise ("vdsm-client not found" where the command is missing), the four files then staying
# as they were. Exit status 0, or 1 after an error.
dir=../aproc/shell
err=$dir/RHEV_Gather_err
tmp=$dir/.rhev_gather.$$
. "${0%/*}/virt_gather.sh"

command -v vdsm-client > /dev/null 2>&1 || fail "vdsm-client not found"
command -v python3 > /dev/null 2>&1 || fail "python3 not found"

if ! vdsm-client Host getVMFullList > "$tmp.json" 2> "$tmp.stderr"; then
  fail "$(cat "$tmp.stderr")"
fi

python3 - "$tmp.json" "$tmp" 2> "$tmp.stderr" << 'EOF' || fail "$(cat "$tmp.stderr")"
import json
import sys

ROW = "\x03\x1f|"
FIELD = "\x03\x1f~"


def text(value):
    """A value as table text: "-" when missing, separator bytes and line ends dropped."""
    if value is None or value == "":
        return "-"
    out = str(value)
    for ch in ("\x03", "\x1f", "\n", "\r"):
        out = out.replace(ch, "")
    return out


def row(values, header=False):
    return ("" if header else ROW) + "".join(text(v) + FIELD for v in values)


with open(sys.argv[1], encoding="utf-8") as f:
    vms = json.load(f)
if isinstance(vms, dict):
    # Some versions wrap the list.
    vms = vms.get("items", vms.get("vmList", []))
if not isinstance(vms, list):
    sys.exit("vdsm-client answered no list of virtual machines")

tables = {
    "vm": [row(["VM_NAME", "VMID", "STATUS", "VCPU_CNT", "MEMORY_MB"], True)],
    "disk": [row(["VM_NAME", "DEVICE", "TARGET", "INTERFACE", "FORMAT", "PATH"], True)],
    "drv": [row(["VM_NAME", "DEVICE", "TARGET", "INTERFACE", "FORMAT", "PATH"], True)],
    "nic": [row(["VM_NAME", "NAME", "NETWORK", "MODEL", "MAC"], True)],
}
for vm in vms:
    if not isinstance(vm, dict):
        continue
    name = vm.get("vmName")
    tables["vm"].append(row([name, vm.get("vmId"), vm.get("status"), vm.get("smp"), vm.get("memSize")]))
    for dev in vm.get("devices") or []:
        if not isinstance(dev, dict):
            continue
        kind, device = dev.get("type"), dev.get("device")
        if kind == "disk" and device in ("disk", "lun", "cdrom", "floppy"):
            key = "disk" if device in ("disk", "lun") else "drv"
            tables[key].append(row([name, device, dev.get("name"), dev.get("iface"), dev.get("format"), dev.get("path")]))
        elif kind == "interface":
            tables["nic"].append(row([name, dev.get("name"), dev.get("network"), dev.get("nicModel"), dev.get("macAddr")]))
for key, rows in tables.items():
    with open(sys.argv[2] + "." + key, "w", encoding="utf-8") as out:
        out.write("".join(rows))
EOF

mv -f "$tmp.disk" "$dir/vdisk.dat" &&
  mv -f "$tmp.drv" "$dir/vdrv.dat" &&
  mv -f "$tmp.nic" "$dir/vnwt.dat" &&
  mv -f "$tmp.vm" "$dir/vm.dat" || fail "tables could not be put in place"
set_error ""
exit 0
