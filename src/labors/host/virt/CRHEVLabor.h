// CRHEVLabor: the RHEV host labor "4.47": the host's virtual machines, virtual disks, virtual
// network interfaces and virtual drives as four texts, which the script "vminfo_start.sh"
// writes.
#pragma once

#include "labors/host/virt/CVirtFileLabor.h"

// The files: "../aproc/shell/vm.dat", "vdisk.dat", "vnwt.dat" and "vdrv.dat"; the error file
// "../aproc/shell/RHEV_Gather_err". Ownership and threads as CVirtFileLabor.
class CRHEVLabor : public CVirtFileLabor {
 public:
  CRHEVLabor();

  // Brings the script's output up to date: 0 when it may be read, -1 when the script reported
  // an error.
  int fGatherRHEV() { return fGatherFiles(); }
};
