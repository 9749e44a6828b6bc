// The four top selections of the web monitor's report, all with the window of ten rows.
#include "labors/netweb/WebTopSelect.h"

int fQSort(const CWebIPList& source, CWebIPList& target) {
  return fWebTopSelect(source, target, D_WEB_TOP_WINDOW, false);
}

int fQSort(const CWebUrlList& source, CWebUrlList& target) {
  return fWebTopSelect(source, target, D_WEB_TOP_WINDOW, true);
}

int fQSort2(const CWebDataTransferList& source, CWebDataTransferList& target) {
  return fWebTopSelect(source, target, D_WEB_TOP_WINDOW, true);
}

int fQSort3(const CWebResponseList& source, CWebResponseList& target) {
  return fWebTopSelect(source, target, D_WEB_TOP_WINDOW, true);
}
