// CShmLabor: the shared-memory listing and its columns.
#include "labors/host/CShmLabor.h"

namespace {

const char* const kKnown[] = {"4.21.1.1", "4.21.1.2", "4.21.1.3", "4.21.1.4",
                              "4.21.1.5", "4.21.1.6", "4.21.1.7"};

}  // namespace

// Columns: key, shmid, owner, perms, bytes, nattch (a status column after them is ignored).
const ST_IPC_KIND CShmLabor::kKind = {
    "4.21", LOG_ITEM_LAB(21), "../../utils/ETC/Runto 5 ./shell/LINUX/SharedMemoryLinux.sh",
    "../aproc/shell/SharedMemoryLinux.dat", 5, 6, 5, 256, -1, 2, -1, 0, 1, kKnown, sizeof(kKnown) / sizeof(kKnown[0])};

CShmLabor::CShmLabor() : CIpcLabor(kKind) {}
