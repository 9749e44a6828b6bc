// Text rules of the VMware host labor (see VMWareText.h).
#include "labors/host/virt/VMWareText.h"

#include <climits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/NStringLib.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct PerfKeyword {
  const char* text;
  size_t length;
};

#define VM_KEY(text) \
  { text, sizeof(text) - 1 }

const PerfKeyword kPerfKeys[kVmPerfKeyCount] = {
    VM_KEY("Overcommit1M"),
    VM_KEY("Overcommit5M"),
    VM_KEY("Overcommit15M"),
    VM_KEY("LoadAvg1M"),
    VM_KEY("LoadAvg5M"),
    VM_KEY("LoadAvg15M"),
    VM_KEY("Physical Cpu"),
    VM_KEY("Physical Cpu(_Total)"),
    VM_KEY("COSusr"),
    VM_KEY("COSsys"),
    VM_KEY("COSidle"),
    VM_KEY("COSwait"),
    VM_KEY("COScontext"),
    VM_KEY("PMEMtotal"),
    VM_KEY("PMEMcos"),
    VM_KEY("PMEMvmk"),
    VM_KEY("PMEMother"),
    VM_KEY("PMEMfree"),
    VM_KEY("VMKmanaged"),
    VM_KEY("VMKminfree"),
    VM_KEY("VMKrsvd"),
    VM_KEY("VMKursvd"),
    VM_KEY("VMKstate"),
    VM_KEY("COSfree"),
    VM_KEY("COSswapT"),
    VM_KEY("COSswapF"),
    VM_KEY("COSswapR"),
    VM_KEY("COSswapW"),
    VM_KEY("PSHAREshared"),
    VM_KEY("PSHAREcommon"),
    VM_KEY("PSHAREsave"),
    VM_KEY("SWAPused"),
    VM_KEY("SWAPtarget"),
    VM_KEY("SWAPread"),
    VM_KEY("SWAPwrite"),
    VM_KEY("MEMCTLcurr"),
    VM_KEY("MEMCTLtarget"),
    VM_KEY("MEMCTLmax"),
    VM_KEY("Packets Transmitted/sec"),
    VM_KEY("Packets Received/sec"),
    VM_KEY("Outbound Packets Dropped"),
    VM_KEY("Received Packets Dropped"),
    VM_KEY("Idle"),
    VM_KEY("Touched MBytes"),
};

const std::string_view kFigureTails[] = {
    ")\\Packets Transmitted/sec", ")\\Packets Received/sec", ")\\% Outbound Packets Dropped",
    ")\\% Received Packets Dropped", ")\\% Idle", ")\\Touched MBytes",
};

// Keys by their first two characters, so a line is scanned once: a character that begins no
// key costs one look-up; one that does is followed by the few second characters its keys have,
// and only the keys of the pair that matches are compared whole.
struct PairTable {
  struct Pair {
    char second;
    signed char keys[14];  // ended by -1
  };
  struct First {
    int pairs;
    Pair pair[4];
  };
  First first[256];
  uint64_t pairs[65536 / 64];  // bit c0 * 256 + c1: some key begins with c0 c1
  PairTable() {
    std::memset(first, 0, sizeof(first));
    std::memset(pairs, 0, sizeof(pairs));
    for (int k = 0; k < kVmPerfKeyCount; ++k) {
      First& f = first[static_cast<unsigned char>(kPerfKeys[k].text[0])];
      int p = 0;
      while (p < f.pairs && f.pair[p].second != kPerfKeys[k].text[1]) ++p;
      if (p == f.pairs) {
        f.pair[p].second = kPerfKeys[k].text[1];
        std::memset(f.pair[p].keys, -1, sizeof(f.pair[p].keys));
        ++f.pairs;
      }
      int n = 0;
      while (f.pair[p].keys[n] >= 0) ++n;
      f.pair[p].keys[n] = static_cast<signed char>(k);
      const unsigned pair = static_cast<unsigned char>(kPerfKeys[k].text[0]) * 256u +
                            static_cast<unsigned char>(kPerfKeys[k].text[1]);
      pairs[pair / 64] |= uint64_t{1} << (pair % 64);
    }
  }
};
const PairTable kPairs;

// Powers of ten that a double holds exactly.
const double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::string_view kCpuMark = "Physical Cpu(";

}  // namespace

bool fgVmNextLine(std::string_view text, size_t* pos, std::string_view* line) {
  if (*pos >= text.size()) return false;
  const size_t nl = text.find('\n', *pos);
  const size_t end = nl == std::string_view::npos ? text.size() : nl;
  *line = text.substr(*pos, end - *pos);
  *pos = nl == std::string_view::npos ? text.size() : nl + 1;
  return true;
}

bool fgVmValueAfter(std::string_view line, char mark, std::string_view* value) {
  const size_t at = line.find(mark);
  if (at == std::string_view::npos) return false;
  *value = line.substr(at + 1);
  return true;
}

bool fgVmHas(std::string_view text, const char* word) { return text.find(word) != std::string_view::npos; }

void fgVmCopy(char* out, size_t size, std::string_view text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

long long fgVmLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  unsigned long long v = 0;
  const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    v = v > (limit - d) / 10 ? limit : v * 10 + d;
  }
  if (!neg) return static_cast<long long>(v);
  return v == 9223372036854775808ULL ? LLONG_MIN : -static_cast<long long>(v);
}

int fgVmInt(std::string_view text) {
  const long long v = fgVmLong(text);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

unsigned long long fgVmULong(std::string_view text) { return NStrToULL(text.data(), text.data() + text.size()); }

double fgVmFraction(std::string_view text) {
  // The usual "digits.digits" is read directly: with at most 2^53 as the digits' number and at
  // most 22 decimals, one division gives the correctly rounded value, as strtod does. Any other
  // form (exponent, hexadecimal, inf, nan, more digits) goes to strtod.
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  unsigned long long digits = 0;
  int count = 0;
  int decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits > (1ULL << 53) / 10) break;
      digits = digits * 10 + static_cast<unsigned>(c - '0');
      ++count;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const char next = i < text.size() ? text[i] : '\0';
  const bool plain = count > 0 && digits <= (1ULL << 53) && decimals <= 22 && !(next >= '0' && next <= '9') &&
                     next != 'e' && next != 'E' && next != 'x' && next != 'X' && next != 'p' && next != 'P';
  if (plain) {
    const double v = static_cast<double>(digits) / kExactTens[decimals];
    return neg ? -v : v;
  }
  char buf[128];
  fgVmCopy(buf, sizeof(buf), text);
  return std::strtod(buf, nullptr);
}

size_t fgVmSplit(std::string_view text, char mark, std::string_view* out, size_t max) {
  size_t count = 0;
  size_t pos = 0;
  for (;;) {
    size_t cut = text.find(mark, pos);
    const std::string_view piece = text.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
    if (count < max) out[count] = piece;
    ++count;
    if (cut == std::string_view::npos) return count;
    while (cut < text.size() && text[cut] == mark) ++cut;
    pos = cut;
    if (pos == text.size()) {
      if (count < max) out[count] = std::string_view();
      return count + 1;
    }
  }
}

bool fgVmNextToken(std::string_view text, size_t* pos, std::string_view* token) {
  size_t i = *pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size()) {
    *pos = i;
    return false;
  }
  const size_t start = i;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  *token = text.substr(start, i - start);
  *pos = i;
  return true;
}

const char* fgVmPerfKeyText(int key) { return key >= 0 && key < kVmPerfKeyCount ? kPerfKeys[key].text : ""; }

namespace {

// Takes the keys that begin at position i of p (n characters) into *mask and at.
inline void KeysAt(const char* p, size_t n, size_t i, uint64_t* mask, size_t* at) {
  const unsigned pair = static_cast<unsigned char>(p[i]) * 256u + static_cast<unsigned char>(p[i + 1]);
  if ((kPairs.pairs[pair / 64] & (uint64_t{1} << (pair % 64))) == 0) return;
  const PairTable::First& f = kPairs.first[static_cast<unsigned char>(p[i])];
  for (int q = 0; q < f.pairs; ++q) {
    if (f.pair[q].second != p[i + 1]) continue;
    for (const signed char* k = f.pair[q].keys; *k >= 0; ++k) {
      const PerfKeyword& kw = kPerfKeys[*k];
      const uint64_t bit = uint64_t{1} << *k;
      if (kw.length <= n - i && std::memcmp(p + i, kw.text, kw.length) == 0 && (*mask & bit) == 0) {
        *mask |= bit;
        if (at != nullptr) at[*k] = i;
      }
    }
    return;
  }
}

}  // namespace

uint64_t fgVmPerfKeys(std::string_view line, size_t* at) {
  // Every keyword begins with a capital letter: only those positions are looked at, found 16
  // characters at a time where the processor can.
  uint64_t mask = 0;
  const char* p = line.data();
  const size_t n = line.size();
  size_t i = 0;
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi8('A' - 1);
  const __m128i above = _mm_set1_epi8('Z' + 1);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above))));
    while (bits != 0) {
      const size_t j = i + static_cast<size_t>(__builtin_ctz(bits));
      if (j + 1 < n) KeysAt(p, n, j, &mask, at);
      bits &= bits - 1;
    }
  }
#endif
  for (; i + 1 < n; ++i) {
    if (p[i] >= 'A' && p[i] <= 'Z') KeysAt(p, n, i, &mask, at);
  }
  return mask;
}

int fgVmCpuNumber(std::string_view line, int count) {
  int best = -1;
  for (size_t at = line.find(kCpuMark); at != std::string_view::npos; at = line.find(kCpuMark, at + 1)) {
    size_t i = at + kCpuMark.size();
    const size_t first = i;
    long long n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - first < 10) n = n * 10 + (line[i++] - '0');
    const size_t digits = i - first;
    // "%d" writes no leading zero, so "Physical Cpu(03)" names no CPU.
    if (digits == 0 || i >= line.size() || line[i] != ')' || (digits > 1 && line[first] == '0')) continue;
    if (n < count && (best < 0 || n < best)) best = static_cast<int>(n);
  }
  return best;
}

size_t fgVmFigureHead(int key) {
  return key >= kVmPacketsTx && key <= kVmTouched ? kFigureTails[key - kVmPacketsTx].size() - kPerfKeys[key].length : 0;
}

std::string_view fgVmFigureTail(int key) {
  return key >= kVmPacketsTx && key <= kVmTouched ? kFigureTails[key - kVmPacketsTx] : std::string_view();
}

CVmNameIndex::CVmNameIndex() { fClear(); }

void CVmNameIndex::fClear() {
  m_vNodes.clear();
  m_vTables.clear();
  m_vNodes.push_back(Node{-1, -1, -1, -1, 0, 0});
  fMakeTable(0);  // the root has as many children as names have last characters
}

void CVmNameIndex::fMakeTable(int node) {
  const int table = static_cast<int>(m_vTables.size() / 256);
  m_vTables.resize(m_vTables.size() + 256, -1);
  Node& n = m_vNodes[static_cast<size_t>(node)];
  for (int k = n.child; k >= 0; k = m_vNodes[static_cast<size_t>(k)].sibling) {
    m_vTables[static_cast<size_t>(table) * 256 + m_vNodes[static_cast<size_t>(k)].c] = k;
  }
  n.table = table;
}

void CVmNameIndex::fAdd(std::string_view name, int value) {
  if (name.empty()) return;
  int node = 0;
  for (size_t i = name.size(); i-- > 0;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    int next = fChild(node, c);
    if (next < 0) {
      next = static_cast<int>(m_vNodes.size());
      m_vNodes.push_back(Node{-1, m_vNodes[static_cast<size_t>(node)].child, -1, -1, 0, c});
      Node& parent = m_vNodes[static_cast<size_t>(node)];
      parent.child = next;
      ++parent.children;
      if (parent.table >= 0) {
        m_vTables[static_cast<size_t>(parent.table) * 256 + c] = next;
      } else if (parent.children > kListedChildren) {
        fMakeTable(node);
      }
    }
    node = next;
  }
  if (m_vNodes[static_cast<size_t>(node)].value < 0) m_vNodes[static_cast<size_t>(node)].value = value;
}

int CVmNameIndex::fLongestSuffix(std::string_view text, bool colon) const {
  int best = -1;
  int node = 0;
  for (size_t i = text.size(); i-- > 0;) {
    node = fChild(node, static_cast<unsigned char>(text[i]));
    if (node < 0) break;
    const int value = m_vNodes[static_cast<size_t>(node)].value;
    if (value >= 0 && (!colon || (i > 0 && text[i - 1] == ':'))) best = value;
  }
  return best;
}

int fgVmParseHost(std::string_view text, ST_VM_HOST* host) {
  enum { kVendor, kModel, kPhy, kLogi, kMem, kVendorId, kType, kCpuModel, kClock, kKeys };
  static const char* const kHostKeys[kKeys] = {"VENDOR", "MODEL",    "PHYCPU", "LOGICPU", "MemSize",
                                               "vendorid", "TYPE", "model", "CLOCK"};
  int taken = 0;
  size_t pos = 0;
  std::string_view line;
  while (fgVmNextLine(text, &pos, &line)) {
    std::string_view value;
    if (!fgVmValueAfter(line, ':', &value)) continue;
    int key = 0;
    while (key < kKeys && line.find(kHostKeys[key]) == std::string_view::npos) ++key;
    switch (key) {
      case kVendor: fgVmCopy(host->m_strVendor, sizeof(host->m_strVendor), value); break;
      case kModel: fgVmCopy(host->m_strModel, sizeof(host->m_strModel), value); break;
      case kPhy: host->m_nPhyCpu = fgVmInt(value); break;
      case kLogi: host->m_nLogiCpu = fgVmInt(value); break;
      case kMem: host->m_llMemBytes = fgVmLong(value); break;
      case kVendorId: fgVmCopy(host->m_strVendorId, sizeof(host->m_strVendorId), value); break;
      case kType: fgVmCopy(host->m_strCpuType, sizeof(host->m_strCpuType), value); break;
      case kCpuModel: fgVmCopy(host->m_strCpuModel, sizeof(host->m_strCpuModel), value); break;
      case kClock: host->m_nClock = fgVmInt(value); break;
      default: continue;
    }
    ++taken;
  }
  return taken;
}

long long fgVmMemMB(long long bytes) {
  if (bytes < 0) return -1;
  const long long mb = bytes >> 20;
  return mb > INT_MAX ? INT_MAX : mb;
}

int fgVmEntryLine(std::string_view line, ST_VM_ENTRY* entry) {
  size_t pos = 0;
  std::string_view id;
  std::string_view name;
  if (!fgVmNextToken(line, &pos, &id)) return 0;
  entry->m_nId = fgVmInt(id);
  if (!fgVmNextToken(line, &pos, &name)) name = "UNKNOWN";
  fgVmCopy(entry->m_strName, sizeof(entry->m_strName), name);
  return 1;
}

size_t fgVmNicLine(std::string_view line, ST_VM_NIC* nic) {
  std::string_view fields[4];
  const size_t count = fgVmSplit(line, ',', fields, 4);
  fgVmCopy(nic->m_strName, sizeof(nic->m_strName), fields[0]);
  fgVmCopy(nic->m_strMac, sizeof(nic->m_strMac), count > 1 ? fields[1] : std::string_view());
  nic->m_nMtu = count > 2 ? fgVmInt(fields[2]) : -1;
  nic->m_nSpeed = count > 3 ? fgVmInt(fields[3]) : -1;
  return count;
}

int fgVmQuotedValue(std::string_view line, std::string_view add, char* out, size_t size) {
  std::string_view value;
  if (!fgVmValueAfter(line, '=', &value)) return 0;
  std::string text(value);
  text.append(add);
  if (!text.empty()) text.erase(0, 1);
  std::string_view pieces[2];
  if (fgVmSplit(text, '"', pieces, 2) < 2) return 0;
  fgVmCopy(out, size, pieces[0]);
  return 1;
}

int fgVmQuotedLine(std::string_view text, const char* word, std::string_view add, char* out, size_t size) {
  size_t pos = 0;
  std::string_view line;
  while (fgVmNextLine(text, &pos, &line)) {
    if (fgVmHas(line, word)) return fgVmQuotedValue(line, add, out, size);
  }
  return 0;
}
