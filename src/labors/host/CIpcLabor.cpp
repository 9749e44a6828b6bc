// CIpcLabor: the listing gather of the System V IPC labors (see CIpcLabor.h).
#include "labors/host/CIpcLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

bool fgIsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CIpcLabor::CIpcLabor(const ST_IPC_KIND& kind) : CHostLabor(kind.code, kind.logItem), m_stKind(kind) {
  m_nGatherType = 0;
}

unsigned int CIpcLabor::fNumber(const char* text) {
  if (text == nullptr || !fgIsDigit(*text)) return 0;
  unsigned long long value = 0;
  for (; fgIsDigit(*text); ++text) {
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFULL) return 0xFFFFFFFFU;  // a segment of 4 GiB or more
  }
  return static_cast<unsigned int>(value);
}

int CIpcLabor::fParseLine(char* line, ST_IPC_ROW* row) {
  bool digit = false;
  for (const char* p = line; *p != '\0' && !digit; ++p) digit = fgIsDigit(*p);
  if (!digit) return 0;
  *row = ST_IPC_ROW{};
  for (const char*& t : row->text) t = "";
  int columns = 0;
  char* p = line;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    char* start = p;
    while (*p != ' ' && *p != '\0') ++p;
    const bool last = *p == '\0';
    *p = '\0';
    ++columns;
    if (columns <= 4) row->text[columns - 1] = start;
    if (columns <= 6) row->number[columns] = fNumber(start);
    if (last) break;
    ++p;
  }
  row->columns = columns;
  return columns;
}

int CIpcLabor::fAddRow(const ST_IPC_ROW& row, unsigned int n) {
  const char* code = fGetCode();
  char oid[64];
  int added = 0;
  auto number = [&](int item, unsigned int value) {
    std::snprintf(oid, sizeof(oid), "%s.1.%d.%u", code, item, n);
    added += fAddU32(oid, value, 3);
  };
  auto text = [&](int item, const char* value) {
    std::snprintf(oid, sizeof(oid), "%s.1.%d.%u", code, item, n);
    added += fAddText(oid, value, 3);
  };
  number(1, n);
  number(2, row.number[2]);
  text(3, row.text[0]);
  text(4, row.text[3]);
  text(5, row.text[2]);
  number(6, row.number[m_stKind.item6Column]);
  int items = 6;
  if (m_stKind.item7Column != 0) {
    number(7, row.number[m_stKind.item7Column]);
    items = 7;
  }
  return added == items ? 1 : 0;
}

void CIpcLabor::fStamp() { m_lRctGtrTimeTav = static_cast<long>(fgClockNow()); }

int CIpcLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  HOST_LOGN(m_nLogItem, "TAV start");
  if (m_stKind.printCommand == 1 && g_nPrint == 1) {
    std::fprintf(stderr, "[%s]system command : %s\n", fGetCode(), m_stKind.command);
  }
  // A fixed command line: nothing from outside enters it.
  if (std::system(m_stKind.command) < 0) {
    HOST_LOGE(m_nLogItem, "system command failed[%d] : %s", errno, m_stKind.command);
    fStamp();
    return m_stKind.failCommand;
  }
  FILE* file = std::fopen(m_stKind.outFile, "re");
  if (file == nullptr) {
    HOST_LOGE(m_nLogItem, "%s open failed[%d]", m_stKind.outFile, errno);
    fStamp();
    return m_stKind.failMissing;
  }
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || st.st_size == 0) {
    HOST_LOGE(m_nLogItem, "%s is empty", m_stKind.outFile);
    std::fclose(file);
    fStamp();
    return m_stKind.failEmpty;
  }
  m_pclVBList->fFreeAll();
  unsigned int rows = 0;
  // A line keeps what fits the line buffer; the rest of a longer line is cut off.
  const size_t size = m_stKind.lineBuffer;
  std::vector<char> piece(size);
  std::vector<char> line(size);
  size_t used = 0;
  bool more = true;
  while (more) {
    more = std::fgets(piece.data(), static_cast<int>(size), file) != nullptr;
    bool ended = !more;
    if (more) {
      size_t n = std::strlen(piece.data());
      ended = n > 0 && piece[n - 1] == '\n';
      if (ended) --n;
      const size_t take = n < size - 1 - used ? n : size - 1 - used;
      std::memcpy(line.data() + used, piece.data(), take);
      used += take;
    }
    if (!ended || (!more && used == 0)) continue;
    line[used] = '\0';
    used = 0;
    ST_IPC_ROW row;
    if (fParseLine(line.data(), &row) < m_stKind.minColumns) continue;
    ++rows;
    if (fAddRow(row, rows) != 1) HOST_LOGE(m_nLogItem, "row %u not added", rows);
  }
  m_pclVBList->fQSort();
  fStamp();
  std::fclose(file);
  HOST_LOGN(m_nLogItem, "TAV end");
  return 1;
}

int CIpcLabor::fINVGatherStart(CQapData*) { return 0; }

int CIpcLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, m_stKind.known, m_stKind.knownCount);
}

int CIpcLabor::fSetOID(CQapData*, int, int*, CQapData*) { return m_stKind.setResult; }
