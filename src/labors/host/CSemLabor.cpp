// CSemLabor: the semaphore listing and its columns.
#include "labors/host/CSemLabor.h"

namespace {

const char* const kKnown[] = {"4.23.1.1", "4.23.1.2", "4.23.1.3", "4.23.1.4", "4.23.1.5", "4.23.1.6"};

}  // namespace

// Columns: key, semid, owner, perms, nsems. A SET is answered with success and changes nothing.
const ST_IPC_KIND CSemLabor::kKind = {
    "4.23", LOG_ITEM_LAB(23), "../../utils/ETC/Runto 5 ./shell/LINUX/SemaphoreLinux.sh",
    "../aproc/shell/SemaphoreLinux.dat", 4, 5, 0, 512, -1, -1, -1, 1, 0, kKnown, sizeof(kKnown) / sizeof(kKnown[0])};

CSemLabor::CSemLabor() : CIpcLabor(kKind) {}
