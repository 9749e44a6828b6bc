// vmprocperf: groups from a sample and their rows (see VmProcPerf.h for the contracts).
#include "tools/vmprocperf/VmProcPerf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/shared/EsxSample.h"
#include "tools/shared/ToolProcess.h"

namespace {

const char* const kCpuCountFile = "../aproc/shell/vmware_cpucnt.dat";
const char kFieldEnd[] = "\x03\x1f~";

// The id and name of a group column "...(id:name)...": false when "(", ":" after it or ")"
// after that is missing.
bool GroupOf(const char* column, _ST_VM_PROC* rec) {
  const char* open = std::strchr(column, '(');
  const char* colon = open != nullptr ? std::strchr(open + 1, ':') : nullptr;
  const char* close = colon != nullptr ? std::strchr(colon + 1, ')') : nullptr;
  if (close == nullptr) return false;
  rec->l_nPid = std::atoi(open + 1);
  const size_t len = static_cast<size_t>(close - colon - 1);
  const size_t n = len < sizeof(rec->l_strPname) - 1 ? len : sizeof(rec->l_strPname) - 1;
  std::memcpy(rec->l_strPname, colon + 1, n);
  rec->l_strPname[n] = '\0';
  return true;
}

// Memory in use in KB: size MB x percent / 100, cut to whole MB, x 1024; 0 when the size is
// unknown (below 1) or the product is not a positive number.
unsigned long MemoryKb(int memTot, double percent) {
  if (memTot < 1) return 0;
  const double mb = static_cast<double>(memTot) * percent / 100;
  if (!(mb >= 1)) return 0;
  const double maxMb = 1.0e15;  // far beyond any host, keeps the conversion defined
  return static_cast<unsigned long>(mb < maxMb ? mb : maxMb) * 1024UL;
}

}  // namespace

int fgVmCpuCount(const char* path) {
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof(line), f) != nullptr;
  std::fclose(f);
  const long n = got ? std::strtol(line, nullptr, 10) - 1 : 0;
  return n < 1 || n > 1000000 ? 1 : static_cast<int>(n);
}

void fgVmProcScan(const std::string& header, const std::string& data, CVMPROCList* list) {
  CEsxColumns cols(header, data);
  _ST_VM_PROC rec;
  while (cols.fNext()) {
    const char* name = cols.fName();
    const bool cpu = std::strstr(name, "Group Cpu") != nullptr && std::strstr(name, "Used") != nullptr;
    const bool mem = !cpu && std::strstr(name, "Group Memory") != nullptr;
    if (!cpu && !mem) continue;
    std::memset(&rec, 0, sizeof(rec));
    if (!GroupOf(name, &rec)) continue;
    const double value = fgEsxFieldValue(cols.fField());
    if (cpu) {
      rec.l_dPCPU = static_cast<float>(value);
      list->fAddNode(&rec);
    } else if (std::strstr(name, "Memory Size MBytes") != nullptr) {
      const char* field = cols.fField();
      list->fUpdateMemTotNode(rec.l_strPname, field[0] != '\0' ? std::atoi(field + 1) : 0);
    } else if (std::strstr(name, "Active Estimate") != nullptr) {
      rec.l_dPMEM = static_cast<float>(value);
      rec.l_ulVSZ = rec.l_ulRSS = MemoryKb(list->fGetMemTot(rec.l_strPname), value);
      rec.l_nPPid = 1;
      rec.l_chStatus = 'R';
      std::snprintf(rec.l_strUname, sizeof(rec.l_strUname), "root");
      list->fUpdateMemEtcNode(rec.l_strPname, &rec);
    }
  }
}

void fgVmProcLines(const CVMPROCList& list, int cpuCount, std::string* out) {
  if (cpuCount < 1) cpuCount = 1;
  const std::string sep = kFieldEnd;
  char num[64];
  int index = 0;
  for (const _ST_VM_PROC& g : list.fNodes()) {
    if (g.l_chGtrCheckFlag == 0) continue;
    std::snprintf(num, sizeof(num), "%d", ++index);
    out->append(num).append(sep);
    std::snprintf(num, sizeof(num), "%d", g.l_nPid);
    out->append(num).append(sep);
    out->append(g.l_strPname).append(sep);
    std::snprintf(num, sizeof(num), "%.02f", static_cast<double>(g.l_dPCPU / static_cast<float>(cpuCount)));
    out->append(num).append(sep);
    std::snprintf(num, sizeof(num), "%.02f", static_cast<double>(g.l_dPMEM));
    out->append(num).append(sep);
    std::snprintf(num, sizeof(num), "%lu", g.l_ulVSZ);
    out->append(num).append(sep);
    std::snprintf(num, sizeof(num), "%lu", g.l_ulRSS);
    out->append(num).append(sep);
    out->push_back(g.l_chStatus);
    out->append(sep).append("0").append(sep);
    std::snprintf(num, sizeof(num), "%d", g.l_nPPid);
    out->append(num).append(sep);
    out->append(g.l_strUname).append(sep);
    out->append("0").append(sep).append("0").append(sep).append("\n");
  }
}

int fgVmProcPerfMain() {
  // The count script is the hypervisor's own; the output file is its argument, no shell.
  fgToolRunArgs("../../utils/ETC/Runto", {"5", "./shell/LINUX/VMWare_CpuCnt.sh", kCpuCountFile});
  int cpuCount = fgVmCpuCount(kCpuCountFile);
  if (cpuCount == 0) {
    std::printf("[VMWARE:PROC] file not found [%s]\n", kCpuCountFile);
    cpuCount = 1;
  }
  std::string header;
  std::string data;
  if (fgEsxSampleRead(g_strEsxSampleFile, &header, &data) != 1) return -1;
  CVMPROCList list;
  fgVmProcScan(header, data, &list);
  std::string out;
  fgVmProcLines(list, cpuCount, &out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
