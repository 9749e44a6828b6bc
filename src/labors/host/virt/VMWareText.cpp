// Text rules of the VMware host labor (see VMWareText.h).
#include "labors/host/virt/VMWareText.h"

#include <climits>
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

// Keys by their first character, so a line is scanned once: for each character, the keys that
// begin with it (at most kMaxPerChar), ended by -1.
constexpr int kMaxPerChar = 16;
struct FirstCharTable {
  signed char keys[256][kMaxPerChar + 1];
  FirstCharTable() {
    std::memset(keys, -1, sizeof(keys));
    int used[256] = {};
    for (int k = 0; k < kVmPerfKeyCount; ++k) {
      const unsigned char c = static_cast<unsigned char>(kPerfKeys[k].text[0]);
      keys[c][used[c]++] = static_cast<signed char>(k);
    }
  }
};
const FirstCharTable kFirstChar;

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

uint64_t fgVmPerfKeys(std::string_view line) {
  uint64_t mask = 0;
  const char* p = line.data();
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const signed char* keys = kFirstChar.keys[static_cast<unsigned char>(p[i])];
    for (; *keys >= 0; ++keys) {
      const PerfKeyword& kw = kPerfKeys[*keys];
      if (kw.length <= n - i && p[i + 1] == kw.text[1] && std::memcmp(p + i, kw.text, kw.length) == 0) {
        mask |= uint64_t{1} << *keys;
      }
    }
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

std::string_view fgVmFigureTail(int key) {
  return key >= kVmPacketsTx && key <= kVmTouched ? kFigureTails[key - kVmPacketsTx] : std::string_view();
}

CVmNameIndex::CVmNameIndex() { fClear(); }

void CVmNameIndex::fClear() {
  m_vNodes.clear();
  m_vNodes.push_back(Node{-1, -1, -1, 0});
  for (int& r : m_nRoot) r = -1;
}

int CVmNameIndex::fChild(int node, unsigned char c) const {
  if (node == 0) return m_nRoot[c];
  for (int n = m_vNodes[static_cast<size_t>(node)].child; n >= 0; n = m_vNodes[static_cast<size_t>(n)].sibling) {
    if (m_vNodes[static_cast<size_t>(n)].c == c) return n;
  }
  return -1;
}

void CVmNameIndex::fAdd(std::string_view name, int value) {
  if (name.empty()) return;
  int node = 0;
  for (size_t i = name.size(); i-- > 0;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    int next = fChild(node, c);
    if (next < 0) {
      next = static_cast<int>(m_vNodes.size());
      Node fresh{-1, -1, -1, c};
      if (node == 0) {
        m_nRoot[c] = next;
      } else {
        fresh.sibling = m_vNodes[static_cast<size_t>(node)].child;
        m_vNodes[static_cast<size_t>(node)].child = next;
      }
      m_vNodes.push_back(fresh);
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
