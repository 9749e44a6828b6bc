// Serving a single text item.
#include "labors/netweb/NetwebItems.h"

#include "unit/CLaborAbstract.h"
#include "messaging/QapTypes.h"

int fgServeText(CLaborAbstract& labor, const char* oid, const char* text, size_t length, int flag) {
  return labor.fPutVBList(const_cast<char*>(oid), D_VB_OCTETSTRING, static_cast<int>(length), const_cast<char*>(text),
                          flag);
}
