// The XenServer virtual machine table and its time fields.
#include "labors/host/virt/XenServerTable.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "metrics/MetricGlobals.h"

namespace {

// Local time is looked up in spans of this many seconds (2^21, about 24 days).
constexpr long long kSpan = 1LL << 21;

const char kHeader[] = "INDEX" ORV_TAB_FIELD "VM_NAME" ORV_TAB_FIELD "VMID" ORV_TAB_FIELD "VM_STATUS" ORV_TAB_FIELD
                       "VCPU_CNT" ORV_TAB_FIELD "VCPU_USED" ORV_TAB_FIELD "ALLOC_MEM" ORV_TAB_FIELD
                       "MEM_USED" ORV_TAB_FIELD "NWT_CNT" ORV_TAB_FIELD "MAC" ORV_TAB_FIELD "TX_TRAFFIC" ORV_TAB_FIELD
                       "RX_TRAFFIC" ORV_TAB_FIELD "VBD_CNT" ORV_TAB_FIELD "VBD_OO" ORV_TAB_FIELD
                       "VBD_RD" ORV_TAB_FIELD "VBD_WR" ORV_TAB_FIELD "START_TIME" ORV_TAB_FIELD
                       "LAST_SHUTDOWN_TIME" ORV_TAB_FIELD;

// Days from 1970-01-01 to the civil date (proleptic Gregorian; month 1 to 12).
long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Two digits at p as a number, or -1 when either is not a digit.
int Two(const char* p) {
  const unsigned a = static_cast<unsigned char>(p[0]) - '0';
  const unsigned b = static_cast<unsigned char>(p[1]) - '0';
  return (a > 9 || b > 9) ? -1 : static_cast<int>(a * 10 + b);
}

struct Field {
  const char* p;
  size_t n;
};

// What a line may add to the table beyond its own text.
constexpr size_t kRowExtra = 3 + D_XEN_FIELDS * 3 + 8 + 2 * 11;

// Writes the mark 0x03 0x1F c at w; the position after it.
inline char* Mark(char* w, char c) {
  w[0] = '\x03';
  w[1] = '\x1f';
  w[2] = c;
  return w + 3;
}

// Writes a field and its field mark at w; the position after them.
inline char* Put(char* w, const Field& f) {
  std::memcpy(w, f.p, f.n);
  return Mark(w + f.n, '~');
}

}  // namespace

int CXenLocalTime::fOffsetAt(long long naive, long long* offset) {
  const time_t t = static_cast<time_t>(naive);
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return 0;
  tm.tm_isdst = 0;
  const time_t epoch = std::mktime(&tm);
  if (epoch == static_cast<time_t>(-1)) return 0;
  *offset = naive - static_cast<long long>(epoch);
  return 1;
}

void CXenLocalTime::fForget() {
  for (Span& s : m_stSpans) s.state = kEmpty;
}

void CXenLocalTime::fCheckZone() {
  const char* tz = std::getenv("TZ");
  const bool same = m_bChecked && m_bZoneSet == (tz != nullptr) && (tz == nullptr || m_strZone == tz);
  if (same) return;
  fForget();
  m_bChecked = true;
  m_bZoneSet = tz != nullptr;
  m_strZone = tz != nullptr ? tz : "";
}

int CXenLocalTime::fToEpoch(long long naive, long long* result) {
  // The span's number, rounded down for times before the epoch as well.
  const long long span = naive >= 0 ? naive / kSpan : -((kSpan - 1 - naive) / kSpan);
  Span& slot = m_stSpans[static_cast<unsigned long long>(span) % kSlots];
  if (slot.state == kEmpty || slot.span != span) {
    long long first = 0;
    long long last = 0;
    const bool known = fOffsetAt(span * kSpan, &first) == 1 && fOffsetAt((span + 1) * kSpan, &last) == 1;
    slot.span = span;
    slot.state = known && first == last ? kConstant : kVaries;
    slot.offset = first;
  }
  if (slot.state == kConstant) {
    *result = naive - slot.offset;
    return 1;
  }
  // The offset changes within this span: ask mktime for this time itself.
  long long offset = 0;
  if (fOffsetAt(naive, &offset) != 1) return 0;
  *result = naive - offset;
  return 1;
}

size_t fgXenTimeText(const char* field, size_t len, CXenLocalTime* zone, char* out) {
  out[0] = '0';
  out[1] = '\0';
  if (len < 17) return 1;
  const int y1 = Two(field), y2 = Two(field + 2), mo = Two(field + 4), d = Two(field + 6);
  const int h = Two(field + 9), mi = Two(field + 12), s = Two(field + 15);
  if (y1 < 0 || y2 < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return 1;
  // Out-of-range parts carry over as mktime carries them: the month into the year first, then
  // days, hours, minutes and seconds as counts from the first of that month.
  long long year = y1 * 100 + y2;
  long long month0 = mo - 1;
  year += month0 >= 0 ? month0 / 12 : -1;
  month0 = month0 >= 0 ? month0 % 12 : 11;
  const long long naive = (DaysFromCivil(year, month0 + 1, 1) + d - 1) * 86400LL + h * 3600LL + mi * 60LL + s;
  long long epoch = 0;
  if (zone->fToEpoch(naive, &epoch) != 1) return 1;
  // A signed 32-bit count, as the table has always carried it.
  const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(epoch)));
  // Two digits at a time from the end.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[12];
  char* lead = digits + sizeof(digits);
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  while (magnitude >= 100) {
    const uint32_t pair = (magnitude % 100) * 2;
    magnitude /= 100;
    *--lead = kPairs[pair + 1];
    *--lead = kPairs[pair];
  }
  if (magnitude >= 10) {
    *--lead = kPairs[magnitude * 2 + 1];
    *--lead = kPairs[magnitude * 2];
  } else {
    *--lead = static_cast<char>('0' + magnitude);
  }
  size_t at = 0;
  if (value < 0) out[at++] = '-';
  const size_t n = static_cast<size_t>(digits + sizeof(digits) - lead);
  std::memcpy(out + at, lead, n);
  at += n;
  out[at] = '\0';
  return at;
}

const char* fgXenStatusWord(const char* field, size_t len) {
  // One pass notes the letters; the first of the order that was seen names the state.
  enum : unsigned { kD = 1, kS = 2, kB = 4, kC = 8, kP = 16, kR = 32 };
  unsigned seen = 0;
  for (size_t i = 0; i < len; ++i) {
    switch (field[i]) {
      case 'd': seen |= kD; break;
      case 's': seen |= kS; break;
      case 'b': seen |= kB; break;
      case 'c': seen |= kC; break;
      case 'p': seen |= kP; break;
      case 'r': seen |= kR; break;
      default: break;
    }
  }
  static const char* const kWords[] = {"dying", "shutdown", "blocked", "crashed", "paused", "running"};
  for (unsigned i = 0; i < 6; ++i) {
    if ((seen & (1u << i)) != 0) return kWords[i];
  }
  return "";
}

int fgXenServerTable(const char* text, size_t len, std::string* out, CXenLocalTime* zone, FXENLINE onLine,
                     void* context) {
  // The table is written through a cursor into room for its largest size: the header, the
  // text, and per line a row mark, 18 field marks, a state word and two times; the ", " between
  // fields, field 3 and fields 16 and 17 of the text are not copied.
  size_t lines = 1;
  for (const char* q = text; (q = static_cast<const char*>(std::memchr(q, '\n', len - static_cast<size_t>(q - text)))) != nullptr;
       ++q) {
    ++lines;
  }
  out->resize(sizeof(kHeader) + len + lines * kRowExtra);
  char* const begin = &(*out)[0];
  char* w = begin;
  std::memcpy(w, kHeader, sizeof(kHeader) - 1);
  w += sizeof(kHeader) - 1;

  CXenLocalTime own;
  if (zone == nullptr) zone = &own;
  zone->fCheckZone();
  int rows = 0;
  const char* p = text;
  const char* const end = text + len;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* le = nl != nullptr ? nl : end;
    if (le > p) {
      if (onLine != nullptr) onLine(context, p, static_cast<size_t>(le - p));
      // Split at ", " into at most 18 fields; the rest of the line is ignored.
      Field f[D_XEN_FIELDS];
      int count = 0;
      const char* start = p;
      for (const char* q = p; count < D_XEN_FIELDS;) {
        const char* c = static_cast<const char*>(std::memchr(q, ',', static_cast<size_t>(le - q)));
        if (c == nullptr) break;
        if (c + 1 < le && c[1] == ' ') {
          f[count++] = {start, static_cast<size_t>(c - start)};
          start = c + 2;
        }
        q = c + 1;
      }
      if (count < D_XEN_FIELDS) f[count++] = {start, static_cast<size_t>(le - start)};
      // Missing fields are empty; each keeps at most 255 characters.
      for (int i = count; i < D_XEN_FIELDS; ++i) f[i] = {"", 0};
      for (int i = 0; i < count; ++i) {
        if (f[i].n > D_XEN_FIELD_MAX) f[i].n = D_XEN_FIELD_MAX;
      }
      w = Mark(w, '|');
      w = Put(w, f[0]);
      w = Put(w, f[17]);
      w = Put(w, f[1]);
      const char* word = fgXenStatusWord(f[2].p, f[2].n);
      w = Put(w, {word, std::strlen(word)});
      for (int i = 3; i < 15; ++i) w = Put(w, f[i]);
      for (int i = 15; i < 17; ++i) {
        char stamp[12];
        const size_t n = fgXenTimeText(f[i].p, f[i].n, zone, stamp);
        w = Put(w, {stamp, n});
      }
      ++rows;
    }
    p = nl != nullptr ? nl + 1 : end;
  }
  out->resize(static_cast<size_t>(w - begin));
  return rows;
}
