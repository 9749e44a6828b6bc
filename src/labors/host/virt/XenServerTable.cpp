// The XenServer virtual machine table and its time fields.
#include "labors/host/virt/XenServerTable.h"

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
  const char* p = "";
  size_t n = 0;
};

inline void Put(std::string* out, const char* p, size_t n) {
  out->append(p, n);
  out->append(ORV_TAB_FIELD, 3);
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

int CXenLocalTime::fToEpoch(long long naive, long long* result) {
  // The span's number, rounded down for times before the epoch as well.
  const long long span = naive >= 0 ? naive / kSpan : -((kSpan - 1 - naive) / kSpan);
  auto it = m_mapSpans.find(span);
  if (it == m_mapSpans.end()) {
    Span s{0, false, false};
    long long first = 0;
    long long last = 0;
    if (fOffsetAt(span * kSpan, &first) == 1 && fOffsetAt((span + 1) * kSpan, &last) == 1) {
      s.valid = true;
      s.constant = first == last;
      s.offset = first;
    }
    it = m_mapSpans.emplace(span, s).first;
  }
  if (it->second.valid && it->second.constant) {
    *result = naive - it->second.offset;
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
  char digits[12];
  size_t n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = 0;
  if (value < 0) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  out[at] = '\0';
  return at;
}

const char* fgXenStatusWord(const char* field, size_t len) {
  static const struct {
    char letter;
    const char* word;
  } kOrder[] = {{'d', "dying"}, {'s', "shutdown"}, {'b', "blocked"}, {'c', "crashed"}, {'p', "paused"}, {'r', "running"}};
  for (const auto& o : kOrder) {
    if (std::memchr(field, o.letter, len) != nullptr) return o.word;
  }
  return "";
}

int fgXenServerTable(const char* text, size_t len, std::string* out, FXENLINE onLine, void* context) {
  out->assign(kHeader, sizeof(kHeader) - 1);
  CXenLocalTime zone;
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
      const char* at = p;
      while (count < D_XEN_FIELDS) {
        const char* sep = nullptr;
        for (const char* q = at; q + 1 < le;) {
          q = static_cast<const char*>(std::memchr(q, ',', static_cast<size_t>(le - q - 1)));
          if (q == nullptr) break;
          if (q[1] == ' ') {
            sep = q;
            break;
          }
          ++q;
        }
        if (sep == nullptr) {
          f[count++] = {at, static_cast<size_t>(le - at)};
          break;
        }
        f[count++] = {at, static_cast<size_t>(sep - at)};
        at = sep + 2;
      }
      for (Field& x : f) {
        if (x.n > D_XEN_FIELD_MAX) x.n = D_XEN_FIELD_MAX;
      }
      out->append(ORV_TAB_ROW, 3);
      Put(out, f[0].p, f[0].n);
      Put(out, f[17].p, f[17].n);
      Put(out, f[1].p, f[1].n);
      const char* word = fgXenStatusWord(f[2].p, f[2].n);
      Put(out, word, std::strlen(word));
      for (int i = 3; i < 15; ++i) Put(out, f[i].p, f[i].n);
      char stamp[12];
      for (int i = 15; i < 17; ++i) {
        const size_t n = fgXenTimeText(f[i].p, f[i].n, &zone, stamp);
        Put(out, stamp, n);
      }
      ++rows;
    }
    p = nl != nullptr ? nl + 1 : end;
  }
  return rows;
}
