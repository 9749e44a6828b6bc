// hvperf: the counters it knows, the walk over a sample and the program (see HvPerf.h).
#include "tools/hvperf/HvPerf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/shared/EsxSample.h"
#include "tools/shared/ToolProcess.h"

namespace {

// A counter printed under a name of its own: the text its column name contains.
struct NamedCounter {
  const char* column;
  const char* name;
};

// Checked in this order; the per-CPU columns come between LoadAvg15M and Physical Cpu(_Total).
const NamedCounter kBeforeCpus[] = {
    {"Memory Overcommit (1 Minute Avg)", "Overcommit1M"},
    {"Memory Overcommit (5 Minute Avg)", "Overcommit5M"},
    {"Memory Overcommit (15 Minute Avg)", "Overcommit15M"},
    {"Cpu Load (1 Minute Avg)", "LoadAvg1M"},
    {"Cpu Load (5 Minute Avg)", "LoadAvg5M"},
    {"Cpu Load (15 Minute Avg)", "LoadAvg15M"},
};
const NamedCounter kAfterCpus[] = {
    {"Physical Cpu(_Total)", "Physical Cpu(_Total)"},
    {"Console Physical Cpu\\% User Time", "COSusr"},
    {"Console Physical Cpu\\% System Time", "COSsys"},
    {"Console Physical Cpu\\% Idle Time", "COSidle"},
    {"Console Physical Cpu\\% I/O Wait Time", "COSwait"},
    {"Context Switches", "COScontext"},
    {"Machine MBytes", "PMEMtotal"},
    {"Console MBytes", "PMEMcos"},
    {"Memory\\Kernel MBytes", "PMEMvmk"},
    {"\\Memory\\NonKernel MBytes", "PMEMother"},
    {"\\Memory\\Free MBytes", "PMEMfree"},
    {"Kernel Managed MBytes", "VMKmanaged"},
    {"Kernel MinFree MBytes", "VMKminfree"},
    {"Kernel Reserved MBytes", "VMKrsvd"},
    {"Kernel Unreserved MBytes", "VMKursvd"},
    {"Kernel State", "VMKstate"},
    {"Console Memory\\Free MBytes", "COSfree"},
    {"Swap Total MBytes", "COSswapT"},
    {"Swap Free MBytes", "COSswapF"},
    {"Console Memory\\Swap MBytes Read/sec", "COSswapR"},
    {"Console Memory\\Swap MBytes Write/sec", "COSswapW"},
    {"PShare Shared MBytes", "PSHAREshared"},
    {"PShare Common MBytes", "PSHAREcommon"},
    {"PShare Savings MBytes", "PSHAREsave"},
    {"Swap Used MBytes", "SWAPused"},
    {"Swap Target MBytes", "SWAPtarget"},
    {"Memory\\Swap MBytes Read/sec", "SWAPread"},
    {"Memory\\Swap MBytes Write/sec", "SWAPwrite"},
    {"Memctl Current MBytes", "MEMCTLcurr"},
    {"Memctl Target MBytes", "MEMCTLtarget"},
    {"Memctl Max MBytes", "MEMCTLmax"},
};
constexpr size_t kBefore = sizeof(kBeforeCpus) / sizeof(kBeforeCpus[0]);
constexpr size_t kAfter = sizeof(kAfterCpus) / sizeof(kAfterCpus[0]);

constexpr int kMaxCpus = 65536;

// Columns printed with their own name, however often they occur.
const char* const kPassed[] = {"Packets Transmitted/sec", "Packets Received/sec", "Outbound Packets Dropped",
                               "Received Packets Dropped", ")\\% Idle", "Touched MBytes"};

void Append(std::string* out, const char* name, char sep, double value) {
  char num[64];
  std::snprintf(num, sizeof(num), "%.2f\n", value);
  out->append(name);
  out->push_back(sep);
  out->append(num);
}

// Checks the named counters of a table against a column: on the first match not yet taken,
// prints it, marks it and returns true.
bool TakeNamed(const NamedCounter* table, size_t count, bool* taken, const CEsxColumns& cols, std::string* out) {
  for (size_t i = 0; i < count; ++i) {
    if (!taken[i] && std::strstr(cols.fName(), table[i].column) != nullptr) {
      Append(out, table[i].name, ':', fgEsxFieldValue(cols.fField()));
      taken[i] = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void fgHvPerfLines(const std::string& header, const std::string& data, int cpuCount, std::string* out) {
  // "Physical Cpu(n)" for every CPU, made once: the closing parenthesis keeps CPU 1 off CPU 10.
  std::vector<std::string> cpuNames;
  for (int n = 0; n < cpuCount; ++n) cpuNames.push_back("Physical Cpu(" + std::to_string(n) + ")");
  bool takenBefore[kBefore] = {};
  bool takenAfter[kAfter] = {};
  CEsxColumns cols(header, data);
  bool current = cols.fNext();
  while (current) {
    if (TakeNamed(kBeforeCpus, kBefore, takenBefore, cols, out)) {
      current = cols.fNext();
      continue;
    }
    // The per-CPU row takes a run of columns in CPU order, then the checks go on with the
    // column now current. A column without "Physical Cpu(" can match no CPU, so the names
    // are compared only while the current column has it.
    bool cpuColumn = std::strstr(cols.fName(), "Physical Cpu(") != nullptr;
    for (size_t n = 0; cpuColumn && n < cpuNames.size(); ++n) {
      if (std::strstr(cols.fName(), cpuNames[n].c_str()) == nullptr) continue;
      Append(out, cpuNames[n].c_str(), ':', fgEsxFieldValue(cols.fField()));
      if (!(current = cols.fNext())) break;
      cpuColumn = std::strstr(cols.fName(), "Physical Cpu(") != nullptr;
    }
    if (!current) break;
    if (TakeNamed(kAfterCpus, kAfter, takenAfter, cols, out)) {
      current = cols.fNext();
      continue;
    }
    for (const char* passed : kPassed) {
      if (std::strstr(cols.fName(), passed) != nullptr) {
        Append(out, cols.fName(), '|', fgEsxFieldValue(cols.fField()));
        break;
      }
    }
    current = cols.fNext();
  }
}

int fgHvPerfMain(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Usage : ./hvperf ($LogiCpuCnt)\n");
    return -1;
  }
  // Hosts have far fewer CPUs; the bound keeps a mistyped count from making billions of names.
  const int cpuCount = static_cast<int>(std::min(std::strtol(argv[1], nullptr, 10), static_cast<long>(kMaxCpus)));
  // Two samples two seconds apart; esxtop from PATH, no shell in between.
  fgToolRunArgs("esxtop", {"-n2", "-d2"}, g_strEsxSampleFile, true);
  std::string header;
  std::string data;
  const int rc = fgEsxSampleRead(g_strEsxSampleFile, &header, &data);
  if (rc < 0) {
    std::printf("file not found!!\n");
    return -1;
  }
  if (rc == 0) {
    std::printf("line1 or line2 is null!!\n");
    return -1;
  }
  std::string out;
  fgHvPerfLines(header, data, cpuCount, &out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
