// CVMWareLabor: the full-mode performance gather: the virtual machine list from VMEntry.sh,
// then, while the full-mode thread is kept from copying, the host and virtual machine figures,
// the datastore figures and the NIC figures from the three performance files.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/host/virt/CVMWareLabor.h"
#include "labors/host/virt/VMWareLineReader.h"
#include "labors/host/virt/VMWareLog.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

const char kEntryCmd[] = "../../utils/ETC/Runto %d ./shell/LINUX/VMEntry.sh";
const char kEntryFile[] = "../aproc/shell/VMEntry.dat";
const char kPerfFile[] = "../aproc/shell/EsxInfoPerf.dat";
const char kFsPerfFile[] = "../aproc/shell/EsxInfoFSPerf.dat";
const char kNicPerfFile[] = "../aproc/shell/EsxInfoNicPerf.dat";

// Entries of the virtual machine list beyond the rows of the last inventory.
constexpr size_t kExtraEntries = 32;

// The host items of the performance file: identifier, keyword, and whether it is a count.
struct HostItem {
  const char* oid;
  int key;
  bool count;
};
const HostItem kHostItems[] = {
    {"4.30.47.0", kVmOvercommit1M, false}, {"4.30.48.0", kVmOvercommit5M, false},
    {"4.30.49.0", kVmOvercommit15M, false}, {"4.30.15.0", kVmLoadAvg1M, false},
    {"4.30.16.0", kVmLoadAvg5M, false},     {"4.30.17.0", kVmLoadAvg15M, false},
    {"4.30.10.0", kVmCOSusr, false},        {"4.30.11.0", kVmCOSsys, false},
    {"4.30.12.0", kVmCOSidle, false},       {"4.30.13.0", kVmCOSwait, false},
    {"4.30.14.0", kVmCOScontext, true},     {"4.30.24.0", kVmPMEMcos, true},
    {"4.30.25.0", kVmPMEMvmk, true},        {"4.30.26.0", kVmPMEMother, true},
    {"4.30.23.0", kVmPMEMfree, true},       {"4.30.27.0", kVmVMKmanaged, true},
    {"4.30.28.0", kVmVMKminfree, true},     {"4.30.29.0", kVmVMKrsvd, true},
    {"4.30.30.0", kVmVMKursvd, true},       {"4.30.31.0", kVmVMKstate, true},
    {"4.30.32.0", kVmCOSfree, true},        {"4.30.33.0", kVmCOSswapT, true},
    {"4.30.34.0", kVmCOSswapF, true},       {"4.30.35.0", kVmCOSswapR, false},
    {"4.30.36.0", kVmCOSswapW, false},      {"4.30.37.0", kVmPSHAREshared, true},
    {"4.30.38.0", kVmPSHAREcommon, true},   {"4.30.39.0", kVmPSHAREsave, true},
    {"4.30.40.0", kVmSWAPused, true},       {"4.30.41.0", kVmSWAPtarget, true},
    {"4.30.42.0", kVmSWAPread, false},      {"4.30.43.0", kVmSWAPwrite, false},
    {"4.30.44.0", kVmMEMCTLcurr, true},     {"4.30.45.0", kVmMEMCTLtarget, true},
    {"4.30.46.0", kVmMEMCTLmax, true},
};

bool IsCount(int key) {
  for (const HostItem& item : kHostItems) {
    if (item.key == key) return item.count;
  }
  return key == kVmPMEMtotal;
}

int LowestKey(uint64_t mask) { return __builtin_ctzll(mask); }

// The figures of the virtual machine rows of one pass (columns 12 to 19), written to the table
// once the file has been read: a later line for the same figure replaces an earlier one.
struct RowFigures {
  enum : unsigned char { kUnset = 0, kValue, kEmpty };
  double value[8];
  unsigned char state[8];
  void Set(int column, double v) {
    value[column - 12] = v;
    state[column - 12] = v >= 0 ? kValue : kEmpty;
  }
  void Empty(int column) { state[column - 12] = kEmpty; }
};

}  // namespace

void CVMWareLabor::fPutPerfFloat(const char* oid, double value) {
  if (value >= 0) {
    fPutFloat(oid, static_cast<float>(value), 3);
  } else {
    fPutEmpty(oid);
  }
}

void CVMWareLabor::fPutPerfCount(const char* oid, long long value) {
  if (value >= 0) {
    fPutU32(oid, value > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(value), 3);
  } else {
    fPutEmpty(oid);
  }
}

bool CVMWareLabor::fOpenOrLog(CVmLineReader* reader, const char* file, const char* missing) {
  if (reader->fOpen(file)) return true;
  VM_LOGE(missing, file);
  return false;
}

int CVMWareLabor::fTAVGatherStart(CQapData*) {
  const int passed = fCheckMinimumTime();
  if (fMode() != kFull) return 1;
  if (passed != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 1;
  const time_t start = fgClockNow();
  VM_LOGE("TAV start(Tpye:%d,isESX:%d)", m_nGtrFlag.load(), m_nIsEsx.load());
  VM_LOGE("EsxInfoInvLIN2.sh system call");
  char cmd[128];
  std::snprintf(cmd, sizeof(cmd), kEntryCmd, m_nRuntoTimeOut);
  fRun(cmd);
  VM_LOGE("VMEntry.sh system end(GtrTime : %d)", fSince(start));
  VM_LOGE("VMEntry [%d]", m_nVMEntry);

  const size_t room = static_cast<size_t>(m_nVMEntry > 0 ? m_nVMEntry : 0) + kExtraEntries;
  std::vector<ST_VM_ENTRY> entries;
  entries.reserve(room);
  VM_LOGE("VMEntry malloc success");
  CVmLineReader list;
  if (fOpenOrLog(&list, kEntryFile, "%s file not found")) {
    std::string_view line;
    while (entries.size() < room && list.fNext(&line)) {
      ST_VM_ENTRY entry;
      if (fgVmEntryLine(line, &entry) == 1) entries.push_back(entry);
    }
    VM_LOGE("VMEntry Gtr Success");
  }

  VM_LOGE("Main thread Gathering sync(%d)", m_nVmThSyncF.load());
  while (m_nVmThSyncF.exchange(1, std::memory_order_acq_rel) != 0) {
    VM_LOGE("VM FullMode thread running...main thread fgUSleep(%d)", 10000);
    fgUSleep(10000);
  }
  fPerfHostAndMachines(entries);
  fPerfVolumes();
  fPerfNics();
  m_nVmThSyncF.store(0, std::memory_order_release);
  fStamp();
  VM_LOGE("TAV end(Time:%d)", fSince(start));
  return 1;
}

void CVMWareLabor::fPerfHostAndMachines(const std::vector<ST_VM_ENTRY>& entries) {
  CVmLineReader reader;
  if (!fOpenOrLog(&reader, kPerfFile, "TAV %s file not found ")) return;
  // The listed machines (as many as the inventory made rows), each with its row.
  const size_t listed = std::min(entries.size(), static_cast<size_t>(m_nVMEntry > 0 ? m_nVMEntry : 0));
  m_clNameIndex.fClear();
  std::vector<int> rowOf(listed);
  for (size_t k = 0; k < listed; ++k) {
    m_clNameIndex.fAdd(entries[k].m_strName, static_cast<int>(k));
    rowOf[k] = fGetIndex(kMachines, entries[k].m_strName);
  }
  std::vector<RowFigures> figures(static_cast<size_t>(m_nVMEntry) + 1, RowFigures{});

  const int cpus = m_nLogiCpuCnt.load();
  std::vector<double> cpu(static_cast<size_t>(cpus), 0.0);
  double host[kVmPerfKeyCount] = {};
  long long used = 0;
  double usage = -1;  // empty unless a total above 0 came before the free line

  std::string_view line;
  while (reader.fNext(&line)) {
    size_t at[kVmPerfKeyCount];
    uint64_t keys = fgVmPerfKeys(line, at);
    if (keys == 0) continue;
    int key = LowestKey(keys);
    std::string_view value;
    if (key == kVmPhysicalCpu) {
      const int n = fgVmCpuNumber(line, cpus);
      if (n >= 0) {
        if (fgVmValueAfter(line, ':', &value)) cpu[static_cast<size_t>(n)] = fgVmFraction(value);
        continue;
      }
      keys &= ~(uint64_t{1} << kVmPhysicalCpu);
      if (keys == 0) continue;
      key = LowestKey(keys);
    }
    if (key < kVmPacketsTx) {
      if (!fgVmValueAfter(line, ':', &value)) continue;
      host[key] = IsCount(key) ? static_cast<double>(fgVmLong(value)) : fgVmFraction(value);
      if (key == kVmPMEMfree) {
        const long long total = static_cast<long long>(host[kVmPMEMtotal]);
        used = total - static_cast<long long>(host[kVmPMEMfree]);
        usage = total > 0 ? static_cast<double>(used) * 100.0 / static_cast<double>(total) : -1;
      }
      continue;
    }
    if (!fgVmValueAfter(line, '|', &value)) continue;
    // The first figure pattern, in pattern order, whose text before it ends with a listed
    // name (the longest such name) decides the machine.
    for (int figure = kVmPacketsTx; figure <= kVmTouched; ++figure) {
      if ((keys & (uint64_t{1} << figure)) == 0) continue;
      if (figure == kVmIdle && !fgVmHas(line, "Group Cpu")) continue;
      // The pattern ends with the keyword, so it stands no earlier than the keyword's first place
      // less the pattern's head.
      const std::string_view tail = fgVmFigureTail(figure);
      const size_t head = fgVmFigureHead(figure);
      const size_t from = at[figure] > head ? at[figure] - head : 0;
      int k = -1;
      for (size_t pos = line.find(tail, from); pos != std::string_view::npos && k < 0; pos = line.find(tail, pos + 1)) {
        k = m_clNameIndex.fLongestSuffix(line.substr(0, pos), figure >= kVmIdle);
      }
      if (k < 0) continue;
      const int row = rowOf[static_cast<size_t>(k)];
      if (row <= 0 || row > m_nVMEntry) break;  // no row holds the name: the figure is dropped
      RowFigures& f = figures[static_cast<size_t>(row)];
      const double v = fgVmFraction(value);
      switch (figure) {
        case kVmPacketsTx: f.Set(16, v); break;
        case kVmPacketsRx: f.Set(17, v); break;
        case kVmOutDropped: f.Set(18, v); break;
        case kVmRxDropped: f.Set(19, v); break;
        case kVmIdle: {
          const int n = fGetCpuCnt(entries[static_cast<size_t>(k)].m_nId);
          if (n > 0) {
            f.Set(13, v / n);
            f.Set(12, (n * 100.0 - v) / n);
          } else {
            f.Set(13, v);
            f.Empty(12);
          }
          break;
        }
        default: {
          const long long touched = fgVmLong(value);
          f.Set(15, static_cast<double>(touched));
          f.Set(14, static_cast<double>(touched) * 100.0 / m_nTotalMem);
          break;
        }
      }
      break;
    }
  }

  char oid[32];
  for (int row = 1; row <= m_nVMEntry; ++row) {
    const RowFigures& f = figures[static_cast<size_t>(row)];
    for (int column = 12; column <= 19; ++column) {
      const unsigned char state = f.state[column - 12];
      if (state == RowFigures::kUnset) continue;
      std::snprintf(oid, sizeof(oid), "4.30.52.%d.%d", column, row);
      if (state == RowFigures::kEmpty) {
        fPutEmpty(oid);
      } else if (column == 15) {
        fPutPerfCount(oid, static_cast<long long>(f.value[column - 12]));
      } else {
        fPutPerfFloat(oid, f.value[column - 12]);
      }
    }
  }

  for (const HostItem& item : kHostItems) {
    if (item.count) {
      fPutPerfCount(item.oid, static_cast<long long>(host[item.key]));
    } else {
      fPutPerfFloat(item.oid, host[item.key]);
    }
  }
  for (int n = 0; n < cpus; ++n) {
    std::snprintf(oid, sizeof(oid), "4.30.18.7.%d", n + 1);
    fPutPerfFloat(oid, cpu[static_cast<size_t>(n)]);
  }
  const double total = host[kVmPhysicalCpuTotal];
  fPutPerfFloat("4.30.7.0", total);
  fPutPerfFloat("4.30.8.0", 100.0 - total);
  fPutPerfFloat("4.30.9.0", 100.0 - host[kVmCOSidle]);
  fPutPerfCount("4.30.22.0", used);
  fPutPerfFloat("4.30.21.0", usage);
}

void CVMWareLabor::fPerfVolumes() {
  CVmLineReader reader;
  if (!fOpenOrLog(&reader, kFsPerfFile, "TAV %s file not found ")) return;
  // Six tokens a volume, counted over the whole file: device, total, used, available, usage,
  // name.
  unsigned long long total = 0;
  unsigned long long used = 0;
  unsigned long long avail = 0;
  unsigned long long free = 0;
  double usage = 0;
  int position = 1;
  char oid[32];
  std::string_view line;
  std::string_view token;
  while (reader.fNext(&line)) {
    for (size_t pos = 0; fgVmNextToken(line, &pos, &token); ++position) {
      switch (position) {
        case 2: total = fgVmULong(token); break;
        case 3:
          used = fgVmULong(token);
          free = total >= used ? total - used : 0;
          break;
        case 4: avail = fgVmULong(token); break;
        case 5: usage = fgVmFraction(token); break;
        case 6: {
          const int row = fGetIndex(kVolumes, token.substr(0, 127));
          if (row > 0) {
            const struct {
              int column;
              unsigned long long value;
            } sizes[] = {{5, total}, {6, used}, {8, free}, {7, avail}};
            for (const auto& s : sizes) {
              std::snprintf(oid, sizeof(oid), "4.30.50.%d.%d", s.column, row);
              fPutU64(oid, s.value, 3);
            }
            std::snprintf(oid, sizeof(oid), "4.30.50.9.%d", row);
            fPutPerfFloat(oid, usage);
          }
          position = 0;
          break;
        }
        default: break;
      }
    }
  }
}

void CVMWareLabor::fPerfNics() {
  CVmLineReader reader;
  if (!fOpenOrLog(&reader, kNicPerfFile, "TAV %s file not found ")) return;
  // A NIC record: its name and 13 values; a line may hold several, each name with "vmnic".
  constexpr size_t kFields = 14;
  std::vector<std::string_view> fields;
  char oid[32];
  std::string_view line;
  while (reader.fNext(&line)) {
    fields.resize(fgVmSplit(line, '|', nullptr, 0));
    fgVmSplit(line, '|', fields.data(), fields.size());
    for (size_t at = 0; at + kFields <= fields.size() && fgVmHas(fields[at], "vmnic"); at += kFields) {
      const int row = fGetIndex(kNics, fields[at].substr(0, 127));
      if (row <= 0) continue;
      std::snprintf(oid, sizeof(oid), "4.30.51.7.%d", row);
      char on = 1;
      fUpdateIn(m_pclVBList, oid, D_VB_BOOLEAN, 1, &on, 3);
      for (size_t n = 1; n < kFields; ++n) {
        const double v = fgVmFraction(fields[at + n]);
        std::snprintf(oid, sizeof(oid), "4.30.51.%d.%d", static_cast<int>(n) + 7, row);
        // The last three values are shares: only 0 to 100 is a value.
        fPutPerfFloat(oid, n > 10 && v > 100 ? -1 : v);
      }
    }
  }
}
