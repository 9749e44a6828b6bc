// The /proc/scsi/scsi entries and the device-link addresses of the disk inventory (see
// DiskScsiInfo.h).
#include "labors/host/DiskScsiInfo.h"

#include <cstring>

namespace {

bool fgHas(const char* text, size_t len, const char* word) {
  const size_t n = std::strlen(word);
  if (n > len) return false;
  for (size_t i = 0; i + n <= len; ++i) {
    if (std::memcmp(text + i, word, n) == 0) return true;
  }
  return false;
}

// Reads a decimal number at *p (blanks before it skipped); false when there is none.
bool fgNumber(const char** p, const char* end, int* out) {
  while (*p < end && (**p == ' ' || **p == '\t')) ++*p;
  if (*p >= end || **p < '0' || **p > '9') return false;
  long v = 0;
  while (*p < end && **p >= '0' && **p <= '9') {
    v = v * 10 + (**p - '0');
    if (v > 1000000000L) return false;
    ++*p;
  }
  *out = static_cast<int>(v);
  return true;
}

// The number after the word in line (blanks between), e.g. "Channel:" -> 0.
bool fgAfter(const char* line, const char* end, const char* word, int* out) {
  const size_t n = std::strlen(word);
  for (const char* p = line; p + n <= end; ++p) {
    if (std::memcmp(p, word, n) == 0) {
      p += n;
      return fgNumber(&p, end, out);
    }
  }
  return false;
}

}  // namespace

unsigned long long fgScsiKey(int host, int channel, int id, int lun) {
  auto part = [](int v) { return static_cast<unsigned long long>(static_cast<unsigned int>(v) & 0xFFFFu); };
  return (part(host) << 48) | (part(channel) << 32) | (part(id) << 16) | part(lun);
}

std::string fgScsiVendor(const char* line, size_t len) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', len));
  if (colon == nullptr) return "N/S";
  const char* end = line + len;
  const char* p = colon + 1;
  while (p < end && *p == ' ') ++p;
  const char* q = p;
  while (q < end && *q != ' ' && *q != '\t' && *q != '\n') ++q;
  if (q > p && q[-1] == ',') --q;
  return q > p ? std::string(p, static_cast<size_t>(q - p)) : std::string("N/S");
}

const char* fgScsiType(const char* line, size_t len) {
  if (fgHas(line, len, "SCSI") || fgHas(line, len, "scsi")) return "SCSI";
  if (fgHas(line, len, "IDE") || fgHas(line, len, "ide")) return "IDE";
  return "N/S";
}

int fgParseScsiList(const char* text, SCSI_MAP* out) {
  out->clear();
  if (text == nullptr) return 0;
  ST_SCSI_ENTRY* entry = nullptr;
  const char* p = text;
  while (*p != '\0') {
    const char* eol = std::strchr(p, '\n');
    const char* end = eol != nullptr ? eol : p + std::strlen(p);
    const size_t len = static_cast<size_t>(end - p);
    const char* s = p;
    while (s < end && (*s == ' ' || *s == '\t')) ++s;
    if (static_cast<size_t>(end - s) >= 5 && std::memcmp(s, "Host:", 5) == 0) {
      int h = 0, c = 0, i = 0, l = 0;
      entry = nullptr;
      if (fgAfter(s, end, "scsi", &h) && fgAfter(s, end, "Channel:", &c) && fgAfter(s, end, "Id:", &i) &&
          fgAfter(s, end, "Lun:", &l)) {
        auto placed = out->emplace(fgScsiKey(h, c, i, l), ST_SCSI_ENTRY{"N/S", "N/S"});
        if (placed.second) entry = &placed.first->second;
      }
    } else if (entry != nullptr && fgHas(p, len, "Vendor")) {
      entry->m_strVendor = fgScsiVendor(p, len);
    } else if (entry != nullptr && fgHas(p, len, "Type")) {
      entry->m_strType = fgScsiType(p, len);
    }
    p = eol != nullptr ? eol + 1 : end;
  }
  return static_cast<int>(out->size());
}

int fgScsiLinkKey(const char* link, unsigned long long* key) {
  if (link == nullptr) return 0;
  const char* base = std::strrchr(link, '/');
  base = base != nullptr ? base + 1 : link;
  const char* end = base + std::strlen(base);
  int v[4];
  const char* p = base;
  for (int k = 0; k < 4; ++k) {
    if (p >= end || *p < '0' || *p > '9' || !fgNumber(&p, end, &v[k])) return 0;
    if (k < 3) {
      if (p >= end || *p != ':') return 0;
      ++p;
    }
  }
  if (p != end) return 0;
  *key = fgScsiKey(v[0], v[1], v[2], v[3]);
  return 1;
}
