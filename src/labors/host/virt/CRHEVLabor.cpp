// CRHEVLabor: its files.
#include "labors/host/virt/CRHEVLabor.h"

namespace {

const ST_VIRT_FILE_SET kRHEVFiles = {
    "4.47",
    "./shell/LINUX/vminfo_start.sh",
    "../aproc/shell/RHEV_Gather_err",
    {"../aproc/shell/vm.dat", "../aproc/shell/vdisk.dat", "../aproc/shell/vnwt.dat", "../aproc/shell/vdrv.dat"},
};

}  // namespace

CRHEVLabor::CRHEVLabor() : CVirtFileLabor(kRHEVFiles) {}
