// Text rules of the VMware host labor: the lines of the hypervisor scripts' files turned into
// values by pure functions (line walking, the value after a mark, the token splits, the
// keyword classes of performance lines) and the index that finds a virtual machine by the text
// that ends just before one of its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The next line of text from *pos, without its newline (only a newline is cut), into *line;
// *pos moves past it. false when no text is left.
bool fgVmNextLine(std::string_view text, size_t* pos, std::string_view* line);

// The text after the first mark of line into *value. false when the line holds no mark.
bool fgVmValueAfter(std::string_view line, char mark, std::string_view* value);

// 1 when text contains word.
bool fgVmHas(std::string_view text, const char* word);

// Copies text into a field of size bytes (size at least 1), cut to size - 1 characters.
void fgVmCopy(char* out, size_t size, std::string_view text);

// Reads a decimal integer as the agent's number reader does (leading blanks, a sign, digits up
// to the first other character; 0 without digits), saturated to the int range.
int fgVmInt(std::string_view text);
// The same as a 64-bit number, saturated at its limits.
long long fgVmLong(std::string_view text);
// The same as an unsigned 64-bit number (a negative one wraps as two's complement).
unsigned long long fgVmULong(std::string_view text);
// Reads a decimal fraction as strtod does (0 without one), to the same double.
double fgVmFraction(std::string_view text);

// Splits text at the mark as the agent's tokenizer does: a mark at the start gives an empty
// first piece, a run of marks after a piece is cut as one, and a run at the end leaves an
// empty last piece. Stores at most max pieces and returns how many there are in all.
size_t fgVmSplit(std::string_view text, char mark, std::string_view* out, size_t max);

// The next blank-separated token (blanks: space, tab, carriage return and newline) of text
// from *pos into *token; false when none is left.
bool fgVmNextToken(std::string_view text, size_t* pos, std::string_view* token);

// Keywords of the performance file, in the order in which the first one a line contains
// decides what the line gives.
enum VmPerfKey : int {
  kVmOvercommit1M = 0,
  kVmOvercommit5M,
  kVmOvercommit15M,
  kVmLoadAvg1M,
  kVmLoadAvg5M,
  kVmLoadAvg15M,
  kVmPhysicalCpu,       // "Physical Cpu": a per-CPU value when a CPU number follows
  kVmPhysicalCpuTotal,  // "Physical Cpu(_Total)"
  kVmCOSusr,
  kVmCOSsys,
  kVmCOSidle,
  kVmCOSwait,
  kVmCOScontext,
  kVmPMEMtotal,
  kVmPMEMcos,
  kVmPMEMvmk,
  kVmPMEMother,
  kVmPMEMfree,
  kVmVMKmanaged,
  kVmVMKminfree,
  kVmVMKrsvd,
  kVmVMKursvd,
  kVmVMKstate,
  kVmCOSfree,
  kVmCOSswapT,
  kVmCOSswapF,
  kVmCOSswapR,
  kVmCOSswapW,
  kVmPSHAREshared,
  kVmPSHAREcommon,
  kVmPSHAREsave,
  kVmSWAPused,
  kVmSWAPtarget,
  kVmSWAPread,
  kVmSWAPwrite,
  kVmMEMCTLcurr,
  kVmMEMCTLtarget,
  kVmMEMCTLmax,
  // The virtual machine figures, in the order of their patterns.
  kVmPacketsTx,  // "Packets Transmitted/sec"
  kVmPacketsRx,  // "Packets Received/sec"
  kVmOutDropped,  // "Outbound Packets Dropped"
  kVmRxDropped,  // "Received Packets Dropped"
  kVmIdle,  // "Idle"
  kVmTouched,  // "Touched MBytes"
  kVmPerfKeyCount
};

// The keyword text of a key.
const char* fgVmPerfKeyText(int key);

// Which keywords the line contains: bit k for key k, and, when at is given, where each found
// key first stands in at[k] (the other entries are left alone). One pass over the line.
uint64_t fgVmPerfKeys(std::string_view line, size_t* at = nullptr);

// The smallest CPU number n below count such that the line contains "Physical Cpu(n)" (n
// written as "%d" writes it); -1 when there is none.
int fgVmCpuNumber(std::string_view line, int count);

// The text of a virtual machine figure's pattern after the name: ")\Packets Transmitted/sec"
// and its siblings, for the keys kVmPacketsTx to kVmTouched. The idle and touched patterns
// also want a ':' before the name.
std::string_view fgVmFigureTail(int key);
// How many characters of that text come before its keyword.
size_t fgVmFigureHead(int key);

// Names of virtual machines, each with a value, found by the longest of them that a text ends
// with: a trie of the names read backwards, so a lookup costs the length of the longest name,
// whatever the number of names. A node with more than a few children finds them through a
// table of its own. Owns its nodes and tables; one thread uses it.
class CVmNameIndex {
 public:
  CVmNameIndex();
  // Forgets every name (the memory stays for the next names).
  void fClear();
  // Adds a name with its value; a name added before keeps its value. An empty name is not
  // added.
  void fAdd(std::string_view name, int value);
  // The value of the longest added name that text ends with; with colon, only a name that
  // text has a ':' right before. -1 when no name fits.
  int fLongestSuffix(std::string_view text, bool colon) const;
  size_t fNodeCount() const { return m_vNodes.size(); }

 private:
  struct Node {
    int child;    // first child, -1 for none (a node with a table lists its children there)
    int sibling;  // next child of the same parent, -1 for none
    int value;    // value of the name that ends here, -1 for none
    int table;    // its table of children by character, -1 while it has few children
    int children;
    unsigned char c;
  };
  // Nodes with more children than this get a table.
  static constexpr int kListedChildren = 4;
  // The child of node under c; -1 for none.
  int fChild(int node, unsigned char c) const {
    const Node& n = m_vNodes[static_cast<size_t>(node)];
    if (n.table >= 0) return m_vTables[static_cast<size_t>(n.table) * 256 + c];
    for (int k = n.child; k >= 0; k = m_vNodes[static_cast<size_t>(k)].sibling) {
      if (m_vNodes[static_cast<size_t>(k)].c == c) return k;
    }
    return -1;
  }
  // Gives node a table of its children.
  void fMakeTable(int node);
  std::vector<Node> m_vNodes;  // node 0 is the root
  std::vector<int> m_vTables;  // 256 entries a table
};

// What the host hardware file gives: texts cut to 31 characters (empty when no line gives
// them), the CPU counts (1 without their lines), the CPU clock and the memory size in bytes (0
// without their lines).
struct ST_VM_HOST {
  char m_strVendor[32] = "";
  char m_strModel[32] = "";
  char m_strVendorId[32] = "";
  char m_strCpuType[32] = "";
  char m_strCpuModel[32] = "";
  int m_nPhyCpu = 1;
  int m_nLogiCpu = 1;
  int m_nClock = 0;
  long long m_llMemBytes = 0;
};

// Reads the host hardware file: for each line that holds a ':', the first of the keywords
// "VENDOR", "MODEL", "PHYCPU", "LOGICPU", "MemSize", "vendorid", "TYPE", "model" and "CLOCK"
// that it contains takes the text after the ':'. Returns the number of lines taken.
int fgVmParseHost(std::string_view text, ST_VM_HOST* host);

// The memory size in MB of a size in bytes (-1 for a negative size, at most 2^31-1).
long long fgVmMemMB(long long bytes);

// One line of the virtual machine list of a performance pass: "<identifier> <name>".
struct ST_VM_ENTRY {
  int m_nId = 0;
  char m_strName[64] = "";
};
// Reads the first blank-separated token as the identifier and the second as the name (cut to
// 63 characters; "UNKNOWN" without one). 1 taken, 0 for a line without any token.
int fgVmEntryLine(std::string_view line, ST_VM_ENTRY* entry);

// One line of the NIC probe's file: "name,MAC,MTU,speed", split at runs of commas (a comma at
// the start gives an empty name); further fields are ignored.
struct ST_VM_NIC {
  char m_strName[16] = "";
  char m_strMac[32] = "";
  int m_nMtu = -1;    // -1 when the line has no third field
  int m_nSpeed = -1;  // -1 when the line has no fourth field
};
// Returns the number of fields of the line.
size_t fgVmNicLine(std::string_view line, ST_VM_NIC* nic);

// The text of a "key="value"" line that a quote split gives: the text after the first '=' with
// add appended, its first character dropped, split at runs of '"' (as fgVmSplit does); with at
// least two pieces the first goes to out (cut to size - 1) and 1 is returned, else 0 (out
// untouched).
int fgVmQuotedValue(std::string_view line, std::string_view add, char* out, size_t size);
// The same for the first line of text that contains word; 0 without such a line.
int fgVmQuotedLine(std::string_view text, const char* word, std::string_view add, char* out, size_t size);

// The values of one virtual machine row of the inventory, at their start values; a row takes
// over the texts of the row before it where its own lines give none.
struct ST_VM_ROW {
  int m_nId = 0;
  int m_nPower = 1;  // 1 powered on
  char m_strBootTime[128] = "";
  char m_strName[128] = "";
  char m_strPath[256] = "";
  int m_nMemAlloc = 512;
  int m_nCpuAlloc = 1;  // vCPU count
  char m_strGuest[256] = "";
  int m_nClock = 0;
};
