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

void CIpcLabor::fSaveRow(const ST_IPC_ROW& row) {
  ST_IPC_SAVED saved;
  const char* const texts[3] = {row.text[0], row.text[3], row.text[2]};  // key, perms, owner
  size_t* const at[3] = {&saved.key, &saved.perms, &saved.owner};
  for (int i = 0; i < 3; ++i) {
    *at[i] = m_strTexts.size();
    m_strTexts.append(texts[i]);
    m_strTexts.push_back('\0');
  }
  saved.id = row.number[2];
  saved.item6 = row.number[m_stKind.item6Column];
  saved.item7 = m_stKind.item7Column != 0 ? row.number[m_stKind.item7Column] : 0;
  m_vRows.push_back(saved);
}

int CIpcLabor::fAddRows() {
  // Item by item, each in row order: the order of the table's identifiers, so the table
  // stands sorted without a sort.
  const int items = m_stKind.item7Column != 0 ? 7 : 6;
  char oid[64];
  const int prefix = std::snprintf(oid, sizeof(oid), "%s.1.", fGetCode());
  if (prefix < 0 || static_cast<size_t>(prefix) + 16 > sizeof(oid)) return items * static_cast<int>(m_vRows.size());
  int missed = 0;
  for (int item = 1; item <= items; ++item) {
    char* end = oid + prefix;
    *end++ = static_cast<char>('0' + item);
    *end++ = '.';
    for (size_t i = 0; i < m_vRows.size(); ++i) {
      const ST_IPC_SAVED& r = m_vRows[i];
      // The row number n (from 1) ends the identifier.
      char digits[12];
      int d = 0;
      for (size_t n = i + 1; n > 0; n /= 10) digits[d++] = static_cast<char>('0' + n % 10);
      char* p = end;
      while (d > 0) *p++ = digits[--d];
      *p = '\0';
      int added = 0;
      switch (item) {
        case 1: added = fAddU32(oid, static_cast<unsigned int>(i + 1), 3); break;
        case 2: added = fAddU32(oid, r.id, 3); break;
        case 3: added = fAddText(oid, m_strTexts.c_str() + r.key, 3); break;
        case 4: added = fAddText(oid, m_strTexts.c_str() + r.perms, 3); break;
        case 5: added = fAddText(oid, m_strTexts.c_str() + r.owner, 3); break;
        case 6: added = fAddU32(oid, r.item6, 3); break;
        default: added = fAddU32(oid, r.item7, 3); break;
      }
      if (added != 1) ++missed;
    }
  }
  return missed;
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
  m_vRows.clear();
  m_strTexts.clear();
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
    if (fParseLine(line.data(), &row) >= m_stKind.minColumns) fSaveRow(row);
  }
  m_pclVBList->fFreeAll();
  const int missed = fAddRows();
  if (missed != 0) HOST_LOGE(m_nLogItem, "%d items of %zu rows not added", missed, m_vRows.size());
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
