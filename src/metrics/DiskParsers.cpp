// Disk counter parsers and rules (see DiskParsers.h).
#include "metrics/DiskParsers.h"

#include <cstring>

namespace {

// A cursor over one line: never moves past its end.
struct LineCursor {
  const char* p;
  const char* end;

  void skipBlanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  }
  // A run of non-blank characters; 0 when none is left.
  int word(const char** start, size_t* len) {
    skipBlanks();
    const char* s = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    *start = s;
    *len = static_cast<size_t>(p - s);
    return p > s ? 1 : 0;
  }
  // An unsigned decimal that ends at a blank or the end of the line; 0 when the next field is
  // missing, holds anything else, or does not fit 64 bits.
  int number(unsigned long long* out) {
    skipBlanks();
    const char* s = p;
    while (p < end && *p == '0') ++p;  // leading zeros add no digits
    const char* digits = p;
    unsigned long long v = 0;
    // Nineteen digits always fit; only a twentieth can overflow, and a twenty-first always does.
    while (p < end && static_cast<unsigned>(*p - '0') < 10 && p - digits < 19) v = v * 10 + static_cast<unsigned>(*p++ - '0');
    if (p < end && static_cast<unsigned>(*p - '0') < 10) {
      const unsigned d = static_cast<unsigned>(*p++ - '0');
      if (v > (~0ULL - d) / 10) return 0;
      v = v * 10 + d;
      if (p < end && static_cast<unsigned>(*p - '0') < 10) return 0;
    }
    if (p == s || (p < end && *p != ' ' && *p != '\t' && *p != '\r')) return 0;
    *out = v;
    return 1;
  }
  // A decimal that fits an int (a leading "-" allowed).
  int integer(int* out) {
    skipBlanks();
    int neg = 0;
    if (p < end && *p == '-') {
      neg = 1;
      ++p;
    }
    unsigned long long v = 0;
    if (!number(&v) || v > 2147483647ULL) return 0;
    *out = neg ? -static_cast<int>(v) : static_cast<int>(v);
    return 1;
  }
};

bool Contains(const char* s, size_t len, const char* what) {
  const size_t n = std::strlen(what);
  if (len < n) return false;
  for (size_t i = 0; i + n <= len; ++i) {
    if (std::memcmp(s + i, what, n) == 0) return true;
  }
  return false;
}

}  // namespace

int fgParseDiskLine(const char* line, size_t len, int layout, ST_DISK_LINE* out) {
  LineCursor c{line, line + len};
  *out = ST_DISK_LINE{};
  c.skipBlanks();
  if (c.p == c.end) return 0;
  if (!c.integer(&out->m_nMajor)) return 0;
  if (!c.integer(&out->m_nMinor)) return 1;
  if (layout == DISK_LAYOUT_24) {
    unsigned long long blocks;
    if (!c.number(&blocks)) return 2;
  }
  if (!c.word(&out->m_pName, &out->m_nNameLen)) return 2;
  unsigned long long* slots[] = {&out->m_ulReads,        &out->m_ulReadsMerged, &out->m_ulReadSectors,
                                 &out->m_ulReadTicks,    &out->m_ulWrites,      &out->m_ulWritesMerged,
                                 &out->m_ulWriteSectors, &out->m_ulWriteTicks,  nullptr,
                                 &out->m_ulIoTicks,      &out->m_ulTimeInQueue};
  int values = 3;
  for (unsigned long long* slot : slots) {
    unsigned long long v;
    if (!c.number(&v)) return values;
    if (slot == nullptr) continue;  // I/O in flight: read, not kept
    *slot = v;
    ++values;
  }
  return values;
}

int fgIsWholeNvme(const char* name, size_t len) {
  if (len < 7 || std::memcmp(name, "nvme", 4) != 0) return 0;
  size_t i = 4;
  size_t digits = i;
  while (i < len && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digits || i >= len || name[i] != 'n') return 0;
  digits = ++i;
  while (i < len && name[i] >= '0' && name[i] <= '9') ++i;
  return (i > digits && i == len) ? 1 : 0;
}

int fgDiskMinorTaken(const char* name, size_t len, int minor) {
  if (len >= 4 && std::memcmp(name, "nvme", 4) == 0) return fgIsWholeNvme(name, len);
  return (minor == 0 || minor % 16 == 0) ? 1 : 0;
}

int fgDiskLineTaken(const ST_DISK_LINE& line, int values, int layout) {
  if (values < 3) return 0;
  if (values == DISK_LINE_VALUES) {
    const char* n = line.m_pName;
    const size_t l = line.m_nNameLen;
    if (Contains(n, l, "dm-") || Contains(n, l, "sddlma")) return 0;
    // CD-ROM and software-RAID devices by their name's start: a name that only holds the
    // letters (sdmd, sdsr: SCSI disks of a host with a few hundred) is a disk.
    if (layout == DISK_LAYOUT_26 && l >= 2 && (std::memcmp(n, "sr", 2) == 0 || std::memcmp(n, "md", 2) == 0)) {
      return 0;
    }
  }
  return fgDiskMinorTaken(line.m_pName, line.m_nNameLen, line.m_nMinor);
}

int fgParseDevScanLine(const char* line, size_t len, ST_DEV_SCAN_LINE* out) {
  *out = ST_DEV_SCAN_LINE{};
  out->m_nRio = Contains(line, len, "rio") ? 1 : 0;
  LineCursor c{line, line + len};
  int values = 0;
  int major;
  if (!c.integer(&major)) return 0;
  if (!out->m_nRio) {
    out->m_nMajor = major;
    ++values;
  }
  if (!c.integer(&out->m_nMinor)) return values;
  ++values;
  if (!c.number(&out->m_ulBlocks)) return values;
  ++values;
  const char* name;
  size_t nameLen;
  if (!c.word(&name, &nameLen) || nameLen >= sizeof(out->m_strName)) return values;
  std::memcpy(out->m_strName, name, nameLen);
  out->m_strName[nameLen] = '\0';
  ++values;
  if (!out->m_nRio) return values;
  unsigned long long skipped;
  for (int i = 0; i < 5; ++i) {
    if (!c.number(&skipped)) return values;
  }
  if (!c.number(&out->m_ulTenth)) return values;
  return values + 1;
}

int fgDevScanTaken(const ST_DEV_SCAN_LINE& line, int values) {
  if (line.m_nRio ? values < 3 : values < 4) return 0;
  if (line.m_ulBlocks / 1000 < 1000) return 0;
  if (!fgDiskMinorTaken(line.m_strName, std::strlen(line.m_strName), line.m_nMinor)) return 0;
  if (line.m_nRio && values == 4 && line.m_ulTenth == 0) return 0;
  return 1;
}

int fgParseStatDisk22(const char* text, ST_STAT_DISK22* out) {
  struct Label {
    const char* word;
    std::vector<unsigned long long>* values;
    int found;
  } labels[] = {{"disk_rio ", &out->m_vRio, 0},
                {"disk_wio ", &out->m_vWio, 0},
                {"disk_rblk ", &out->m_vRblk, 0},
                {"disk_wblk ", &out->m_vWblk, 0}};
  for (Label& l : labels) l.values->clear();
  const char* p = text;
  while (*p != '\0') {
    const char* eol = std::strchr(p, '\n');
    const char* end = eol != nullptr ? eol : p + std::strlen(p);
    for (Label& l : labels) {
      const size_t n = std::strlen(l.word);
      if (l.found || static_cast<size_t>(end - p) < n || std::memcmp(p, l.word, n) != 0) continue;
      l.found = 1;
      LineCursor c{p + n, end};
      unsigned long long v;
      while (c.number(&v)) l.values->push_back(v);
      break;
    }
    p = eol != nullptr ? eol + 1 : end;
  }
  for (const Label& l : labels) {
    if (!l.found) return 0;
  }
  return 1;
}

int fgParsePartitions22Line(const char* line, size_t len, unsigned long long* blocks, const char** name,
                            size_t* nameLen) {
  LineCursor c{line, line + len};
  int major;
  int minor;
  if (!c.integer(&major) || !c.integer(&minor) || !c.number(blocks)) return 0;
  return c.word(name, nameLen);
}

void fgDiskRates(const ST_DISK_COUNTERS& now, const ST_DISK_COUNTERS& old, double elapsed, double kbPerBlock,
                 int busy, double out[DISK_RATES]) {
  auto rate = [elapsed](unsigned long long n, unsigned long long o) {
    return n > o ? static_cast<double>(n - o) / elapsed : 0.0;
  };
  out[DISK_READCNT] = rate(now.l_ulRead_N, old.l_ulRead_N);
  out[DISK_WRITECNT] = rate(now.l_ulWrite_N, old.l_ulWrite_N);
  out[DISK_READKB] = rate(now.l_ulRead_B, old.l_ulRead_B) * kbPerBlock;
  out[DISK_WRITEKB] = rate(now.l_ulWrite_B, old.l_ulWrite_B) * kbPerBlock;
  out[DISK_BUSY] = 0.0;
  if (busy && now.l_lTick > old.l_lTick) {
    const double pct = static_cast<double>(now.l_lTick - old.l_lTick) / (elapsed * 1000.0) * 100.0;
    out[DISK_BUSY] = pct > 100.0 ? 100.0 : pct;
  }
}
