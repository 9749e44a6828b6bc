// CMessageQLabor: the message-queue listing and its columns.
#include "labors/host/CMessageQLabor.h"

namespace {

const char* const kKnown[] = {"4.22.1.1", "4.22.1.2", "4.22.1.3", "4.22.1.4",
                              "4.22.1.5", "4.22.1.6", "4.22.1.7"};

}  // namespace

// Columns: key, msqid, owner, perms, used-bytes, messages.
const ST_IPC_KIND CMessageQLabor::kKind = {
    "4.22", LOG_ITEM_LAB(22), "../../utils/ETC/Runto 5 ./shell/LINUX/MsgQLinux.sh", "../aproc/shell/MsgQLinux.dat",
    5, 5, 6, 512, 0, 0, 0, 0, 0, kKnown, sizeof(kKnown) / sizeof(kKnown[0])};

CMessageQLabor::CMessageQLabor() : CIpcLabor(kKind) {}
