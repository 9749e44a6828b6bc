// Serving a single text item.
#include "labors/netweb/NetwebItems.h"

#include "labors/host/CHostLabor.h"
#include "messaging/QapTypes.h"

int fgServeText(CLaborAbstract& labor, const char* oid, const char* text, size_t length, int flag) {
  ST_VB_LNKLST_* rec = nullptr;
  char* o = const_cast<char*>(oid);
  void* v = const_cast<char*>(text);
  const int n = static_cast<int>(length);
  if (CHostLabor::fCheckOIDIn(labor.fGetVBList(), oid, &rec, nullptr, 0) == 1) {
    return labor.fUpdateVBList(o, D_VB_OCTETSTRING, n, v, flag);
  }
  return labor.fAddVBList(o, D_VB_OCTETSTRING, n, v, flag);
}
