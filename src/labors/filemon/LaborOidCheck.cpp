// The identifier check shared by the user-event and system-log labors.
#include "labors/filemon/LaborOidCheck.h"

#include <cstring>

int fgCheckLaborOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec, const char* const* items, size_t count,
                    size_t compared) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  ST_VB_LNKLST_* found = nullptr;
  if (table->fSearchOIDPosition(oid, &found) >= 0 && found != nullptr) {
    if (rec != nullptr) *rec = found;
    return 1;
  }
  const size_t len = std::strlen(oid);
  for (size_t i = 0; i < count; ++i) {
    if (len <= std::strlen(items[i]) && std::strncmp(items[i], oid, len < compared ? len : compared) == 0) return 0;
  }
  return -1;
}
