// CLIBVirtLabor: the libvirt host labor "4.49": the host's virtual machines, virtual disks,
// virtual network interfaces and virtual drives as four texts, which the script
// "vminfo_libvirt_start.sh" writes from virsh.
#pragma once

#include "labors/host/virt/CVirtFileLabor.h"

// The files: "../aproc/shell/vm_libvirt.dat", "vdisk_libvirt.dat", "vnwt_libvirt.dat" and
// "vdrv_libvirt.dat"; the error file "../aproc/shell/LIBVirt_Gather_err". Ownership and threads
// as CVirtFileLabor.
class CLIBVirtLabor : public CVirtFileLabor {
 public:
  CLIBVirtLabor();

  // Brings the script's output up to date: 0 when it may be read, -1 when the script reported
  // an error.
  int fGatherLIBVirt() { return fGatherFiles(); }
};
