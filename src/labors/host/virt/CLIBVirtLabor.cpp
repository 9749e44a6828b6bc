// CLIBVirtLabor: its files.
#include "labors/host/virt/CLIBVirtLabor.h"

namespace {

const ST_VIRT_FILE_SET kLIBVirtFiles = {
    "4.49",
    "./shell/LINUX/vminfo_libvirt_start.sh",
    "../aproc/shell/LIBVirt_Gather_err",
    {"../aproc/shell/vm_libvirt.dat", "../aproc/shell/vdisk_libvirt.dat", "../aproc/shell/vnwt_libvirt.dat",
     "../aproc/shell/vdrv_libvirt.dat"},
};

}  // namespace

CLIBVirtLabor::CLIBVirtLabor() : CVirtFileLabor(kLIBVirtFiles) {}
