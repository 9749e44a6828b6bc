// Text rules of the host identity labors (see IdentityText.h).
#include "labors/host/IdentityText.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "messaging/QapTypes.h"
#include "unit/CLaborAbstract.h"

namespace {

const char kMarker[] = "ZARV|";
const size_t kMarkerLen = sizeof(kMarker) - 1;

// Copies at most size - 1 bytes of [text, text + len) into out and ends it.
void fgCopyCut(const char* text, size_t len, char* out, size_t size) {
  if (size == 0) return;
  if (len > size - 1) len = size - 1;
  std::memcpy(out, text, len);
  out[len] = '\0';
}

bool fgBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value after label on a line, leading blanks skipped, cut to 127 characters.
void fgDmiValue(const char* line, size_t len, const char* label, char* out) {
  const char* at = std::strstr(line, label);
  const char* v = at + std::strlen(label);
  while (*v != '\0' && fgBlank(*v)) ++v;
  fgCopyCut(v, len - static_cast<size_t>(v - line), out, 128);
}

}  // namespace

size_t fgCutNewline(char* line) {
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
  return len;
}

int fgNtpQueryResult(const char* line, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  const char* at = std::strstr(line, kMarker);
  if (at == nullptr) return 0;
  at += kMarkerLen;
  size_t len = std::strlen(at);
  if (len > 0 && at[len - 1] == '\n') --len;
  fgCopyCut(at, len, out, size);
  return 1;
}

int fgOsVersionText(const char* line, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  const char* at = std::strstr(line, kMarker);
  if (at == nullptr) return 0;
  at += kMarkerLen;
  const char* end = std::strchr(at, '|');
  if (end == nullptr) return 0;
  fgCopyCut(at, static_cast<size_t>(end - at), out, size);
  return 1;
}

int fgParseDmiSystem(const char* text, size_t len, ST_DMI_SYSTEM* out) {
  out->m_strVendor[0] = out->m_strModel[0] = out->m_strSerial[0] = '\0';
  int state = 0;
  char line[256];
  size_t pos = 0;
  while (pos < len && state != 15) {
    const char* start = text + pos;
    const void* nl = std::memchr(start, '\n', len - pos);
    size_t n = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - start) : len - pos;
    pos += n + (nl != nullptr ? 1 : 0);
    // The labels and their values sit at the start of a line: a longer line is cut.
    fgCopyCut(start, n, line, sizeof(line));
    n = std::strlen(line);  // a zero byte inside ends the line
    while (n > 0 && fgBlank(line[n - 1])) line[--n] = '\0';
    if (state != 0) {
      if (std::strstr(line, "Manufacturer:") != nullptr) {
        fgDmiValue(line, n, "Manufacturer:", out->m_strVendor);
        state |= 2;
      } else if (std::strstr(line, "Product Name:") != nullptr) {
        fgDmiValue(line, n, "Product Name:", out->m_strModel);
        state |= 4;
      } else if (std::strstr(line, "Serial Number:") != nullptr) {
        fgDmiValue(line, n, "Serial Number:", out->m_strSerial);
        state |= 8;
      }
    }
    if (std::strstr(line, "System Information") != nullptr) {
      state |= 1;
    } else if (std::strstr(line, "Handle ") != nullptr) {
      state = 0;
    }
  }
  return state;
}

int fgParseUptimeLine(const char* line, unsigned int* seconds) {
  *seconds = 0;
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') --len;
  if (len == 0) return 0;
  for (size_t i = 0; i < len; ++i) {
    if (std::isalpha(static_cast<unsigned char>(line[i])) != 0) return 0;
  }
  static const long long kUnit[3] = {86400, 3600, 60};
  long long total = 0;
  const char* p = line;
  const char* end = line + len;
  for (int part = 0; part < 3 && p < end; ++part) {
    const long long v = std::strtoll(p, nullptr, 10);
    // Clamped first, so the sum stays far from the 64-bit limit.
    if (v > 0) total += (v > 100000000LL ? 100000000LL : v) * kUnit[part];
    const void* bar = std::memchr(p, '|', static_cast<size_t>(end - p));
    if (bar == nullptr) break;
    p = static_cast<const char*>(bar) + 1;
  }
  *seconds = total > 0xFFFFFFFFLL ? 0xFFFFFFFFU : static_cast<unsigned int>(total);
  return 1;
}

int fgParsePciLine(const char* line, ST_PCI_ROW* row) {
  row->m_uNum = 0;
  row->m_strType[0] = row->m_strThird[0] = row->m_strName[0] = '\0';
  const char* field[5];
  size_t flen[5];
  int count = 0;
  const char* p = line;
  while (true) {
    const char* sep = std::strstr(p, "::");
    if (count < 5) {
      field[count] = p;
      flen[count] = sep != nullptr ? static_cast<size_t>(sep - p) : std::strlen(p);
    }
    ++count;
    if (sep == nullptr) break;
    p = sep + 2;
  }
  if (count >= 2) fgCopyCut(field[1], flen[1], row->m_strType, sizeof(row->m_strType));
  if (count >= 3) fgCopyCut(field[2], flen[2], row->m_strThird, sizeof(row->m_strThird));
  if (count >= 4) fgCopyCut(field[3], flen[3], row->m_strName, sizeof(row->m_strName));
  for (char* text : {row->m_strType, row->m_strThird, row->m_strName}) {
    if (std::strlen(text) <= 1) std::strcpy(text, "UNKNOWN");
  }
  // The device number becomes an identifier arc: decimal digits only, 1 to 2^31-1.
  long long num = 0;
  bool digits = flen[0] > 0 && flen[0] <= 10;
  for (size_t i = 0; digits && i < flen[0]; ++i) {
    digits = std::isdigit(static_cast<unsigned char>(field[0][i])) != 0;
    num = num * 10 + (field[0][i] - '0');
  }
  if (!digits || num < 1 || num > INT_MAX) return 0;
  row->m_uNum = static_cast<unsigned int>(num);
  return count == 4 ? 1 : 0;
}

int fgPutInvText(CLaborAbstract* labor, const char* oid, const char* text) {
  char* id = const_cast<char*>(oid);
  if (std::strcmp(text, "UNKNOWN") == 0) return labor->fUpdateVBList(id, D_VB_OCTETSTRING, 0, nullptr, 0);
  return labor->fUpdateVBList(id, D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)), const_cast<char*>(text), 1);
}
