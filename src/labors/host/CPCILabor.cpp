// CPCILabor: the inventory table of PCI devices from the listing script's file.
#include "labors/host/CPCILabor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/FileIo.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/IdentityText.h"
#include "messaging/QapTypes.h"

#define PCI_LOGD(...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(24), __VA_ARGS__)
#define PCI_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(24), __VA_ARGS__)

// Column 2 ("4.24.1.2") is not among them: a request for it alone answers -1.
const char* const CPCILabor::kKnownOids[] = {"4.24.1.1", "4.24.1.3", "4.24.1.4"};
const size_t CPCILabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kListCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/pcilist.sh";
const char kListFile[] = "../aproc/shell/pcilist.dat";
const char* const kColumns[4] = {"4.24.1.1", "4.24.1.2", "4.24.1.3", "4.24.1.4"};
// The longest line text a 255-character read piece holds with its newline.
const size_t kMaxLine = 254;

}  // namespace

CPCILabor::CPCILabor() : CHostLabor("4.24", LOG_ITEM_LAB(24)), m_nSystemFlag(0) { m_nGatherType = 0; }

int CPCILabor::fTAVGatherStart(CQapData*) { return 1; }

int CPCILabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CPCILabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CPCILabor::fINVGatherStart(CQapData*) {
  PCI_LOGE("INV GATHER START");
  if (m_nSystemFlag == 0) {
    if (std::system(kListCmd) == -1) PCI_LOGE("system failed(%s)[%d]", kListCmd, errno);
    m_nSystemFlag = 1;
  }
  std::string text;
  if (fgReadWholeFile(kListFile, &text) != 1) {
    PCI_LOGE("fopen failed");
    char oid[32];
    for (const char* column : kColumns) {
      std::snprintf(oid, sizeof(oid), "%s.1", column);
      fAddEmpty(oid, 2);
    }
    m_pclVBList->fQSort();
    m_nSystemFlag = 0;
    return 1;
  }
  m_pclVBList->fClearLinkedList();
  fAddRows(text.data(), text.size());
  m_pclVBList->fQSort();
  PCI_LOGE("INV GATHER END");
  return 1;
}

int CPCILabor::fAddRows(const char* text, size_t len) {
  int rows = 0;
  int lineNo = 0;
  char line[kMaxLine + 1];
  char oid[32];
  ST_PCI_ROW row;
  for (size_t pos = 0; pos < len;) {
    const char* start = text + pos;
    const void* nl = std::memchr(start, '\n', len - pos);
    const size_t n = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - start) : len - pos;
    pos += n + 1;
    ++lineNo;
    if (nl == nullptr) {
      PCI_LOGE("4.24(PCI) line %d skipped: no end of line", lineNo);
      break;
    }
    if (n > kMaxLine) {
      PCI_LOGE("4.24(PCI) line %d skipped: longer than %d characters", lineNo, static_cast<int>(kMaxLine));
      continue;
    }
    std::memcpy(line, start, n);
    line[n] = '\0';
    if (std::strchr(line, ':') == nullptr) continue;
    const int ok = fgParsePciLine(line, &row);
    PCI_LOGD("4.24(PCI)Value[%d][%s][%s][%s]", static_cast<int>(row.m_uNum), row.m_strType, row.m_strThird,
             row.m_strName);
    if (ok != 1) {
      PCI_LOGE("4.24(PCI) line %d skipped: not a device line", lineNo);
      continue;
    }
    std::snprintf(oid, sizeof(oid), "4.24.1.1.%u", row.m_uNum);
    if (fAddU32(oid, row.m_uNum, 1) != 1) {
      PCI_LOGE("4.24(PCI) line %d skipped: device %u listed before", lineNo, row.m_uNum);
      continue;
    }
    const char* values[3] = {row.m_strThird, row.m_strName, row.m_strType};
    for (int c = 0; c < 3; ++c) {
      std::snprintf(oid, sizeof(oid), "%s.%u", kColumns[c + 1], row.m_uNum);
      std::strcmp(values[c], "UNKNOWN") == 0 ? fAddEmpty(oid, 0) : fAddText(oid, values[c], 1);
    }
    ++rows;
  }
  return rows;
}
