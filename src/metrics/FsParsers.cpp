// Mount-table parser, file-system figures, entry filters and the volume-list parser (see
// FsParsers.h).
#include "metrics/FsParsers.h"

#include <cstdlib>
#include <cstring>

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the field that starts at p at the next blank or line end and decodes its escapes in
// place. Returns the position after the field (at the blank, the newline or the NUL).
char* TakeField(char* p, char* lineEnd) {
  char* in = p;
  while (in < lineEnd && !IsBlank(*in) && *in != '\\') ++in;
  char* out = in;  // fields without escapes (nearly all) are not copied
  while (in < lineEnd && !IsBlank(*in)) {
    if (*in == '\\') {
      if (lineEnd - in >= 4 && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
          in[3] <= '7') {
        int v = (in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0');
        // Only the escapes the kernel writes; any other sequence stays as it is.
        if (v == 040 || v == 011 || v == 012 || v == 0134) {
          *out++ = static_cast<char>(v);
          in += 4;
          continue;
        }
      } else if (lineEnd - in >= 2 && in[1] == '\\') {
        *out++ = '\\';
        in += 2;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';  // out <= in: the terminator lands inside the field or on its separator
  return in;
}

}  // namespace

int fgMntNextEntry(char** cursor, int* line, ST_MNT_ENT* out) {
  char* p = *cursor;
  while (*p != '\0') {
    char* nl = std::strchr(p, '\n');
    char* lineEnd = nl != nullptr ? nl : p + std::strlen(p);
    char* next = nl != nullptr ? nl + 1 : lineEnd;
    ++*line;
    char* q = p;
    while (q < lineEnd && IsBlank(*q)) ++q;
    if (q == lineEnd || *q == '#') {
      p = next;
      continue;
    }
    const char* fields[4] = {"", "", "", ""};
    int n = 0;
    while (n < 4 && q < lineEnd) {
      char* start = q;
      char* after = TakeField(q, lineEnd);
      fields[n++] = start;
      q = after;
      if (q < lineEnd) ++q;  // past the blank that ended the field (now a NUL)
      while (q < lineEnd && IsBlank(*q)) ++q;
    }
    *cursor = next;
    out->m_pFsname = fields[0];
    out->m_pDir = fields[1];
    out->m_pType = fields[2];
    out->m_pOpts = fields[3];
    out->m_nLine = *line;
    // A relative mount point would be looked up from the working directory.
    if (n < 3 || fields[1][0] != '/') return -1;
    return 1;
  }
  *cursor = p;
  return 0;
}

int fgFsFigures(const struct statfs64& st, int freeUsed, ST_FS* out) {
  const unsigned long long frsize =
      st.f_frsize > 0 ? static_cast<unsigned long long>(st.f_frsize) : static_cast<unsigned long long>(st.f_bsize);
  // 128-bit products: blocks times fragment size never overflows before the division.
  auto kb = [frsize](unsigned long long blocks) {
    return static_cast<unsigned long long>(static_cast<unsigned __int128>(blocks) * frsize / 1024u);
  };
  out->l_ulTotDskSize = kb(st.f_blocks);
  out->l_ulFreDskSize = kb(st.f_bfree);
  out->l_ulAvaDskSize = kb(st.f_bavail);
  out->l_ulUsdDskSize =
      out->l_ulTotDskSize > out->l_ulFreDskSize ? out->l_ulTotDskSize - out->l_ulFreDskSize : 0;
  out->l_ulTotIndSize = st.f_files;
  out->l_ulFreIndSize = st.f_ffree;
  out->l_ulAvaIndSize = st.f_ffree;
  out->l_ulUsdIndSize = st.f_files > st.f_ffree ? st.f_files - st.f_ffree : 0;
  const unsigned long long rest = freeUsed != 0 ? out->l_ulFreDskSize : out->l_ulAvaDskSize;
  const double divisor = static_cast<double>(out->l_ulUsdDskSize) + static_cast<double>(rest);
  out->l_dDskUsage = divisor > 0.0 ? static_cast<double>(out->l_ulUsdDskSize) / divisor * 100.0 : 0.0;
  out->l_dIndUsage = out->l_ulTotIndSize > 0
                         ? static_cast<double>(out->l_ulUsdIndSize) / static_cast<double>(out->l_ulTotIndSize) * 100.0
                         : 0.0;
  out->l_nIsUpNow = 0;
  return 1;
}

int fgFsListHas(const char* text, const char (*list)[D_FS_LIST_LEN], int count) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(text, list[i]) == 0) return 1;
  }
  return 0;
}

int fgFsSlashCount(const char* path) {
  int n = 0;
  for (const char* p = path; *p != '\0'; ++p) n += *p == '/' ? 1 : 0;
  return n;
}

namespace {

// The next blank-separated token of *p as [start, end); false at the end of the text.
bool NextToken(const char** p, const char** start, const char** end) {
  const char* q = *p;
  while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
  if (*q == '\0') return false;
  *start = q;
  while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') ++q;
  *end = q;
  *p = q;
  return true;
}

void CopyToken(char* dest, size_t size, const char* start, const char* end) {
  size_t n = static_cast<size_t>(end - start);
  if (n > size - 1) n = size - 1;
  std::memcpy(dest, start, n);
  dest[n] = '\0';
}

unsigned long long TokenNumber(const char* start, const char* end) {
  char num[32];
  CopyToken(num, sizeof num, start, end);
  return std::strtoull(num, nullptr, 10);
}

}  // namespace

int fgParseVmwareFs(const char* text, ST_FS* out, void (*sink)(const ST_FS*, void*), void* ctx) {
  int groups = 0;
  const char* p = text;
  const char* s;
  const char* e;
  while (NextToken(&p, &s, &e)) {
    if (memmem(s, static_cast<size_t>(e - s), "vmfs", 4) == nullptr) continue;
    const char* tok[5][2];
    int n = 0;
    while (n < 5 && NextToken(&p, &tok[n][0], &tok[n][1])) ++n;
    if (n < 5) break;
    std::memset(out, 0, sizeof *out);
    CopyToken(out->l_strDEVname, sizeof out->l_strDEVname, s, e);
    out->l_ulTotDskSize = TokenNumber(tok[0][0], tok[0][1]);
    out->l_ulUsdDskSize = TokenNumber(tok[1][0], tok[1][1]);
    out->l_ulAvaDskSize = TokenNumber(tok[2][0], tok[2][1]);
    char pct[32];
    CopyToken(pct, sizeof pct, tok[3][0], tok[3][1]);
    out->l_dDskUsage = std::strtod(pct, nullptr);
    CopyToken(out->l_strFSname, sizeof out->l_strFSname, tok[4][0], tok[4][1]);
    std::memcpy(out->l_strFSType, "ext3", 5);
    out->l_ulFreDskSize = out->l_ulUsdDskSize > out->l_ulTotDskSize ? 0 : out->l_ulTotDskSize - out->l_ulUsdDskSize;
    sink(out, ctx);
    ++groups;
  }
  return groups;
}
