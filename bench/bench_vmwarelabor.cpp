// VMware host labor, main-thread costs in a generated run-time tree: the performance gather
// over generated performance files (machines x lines) beside reading the same three files line
// by line and beside the one script run the gather makes; the full inventory gather with
// stand-in scripts that only copy their files, by number of machines.
// build-rel/bench/bench_vmwarelabor (Release, no sanitizers), run from any folder.
// Instruction counts, which a loaded machine does not blur: "bench_vmwarelabor --count M L"
// runs ten performance gathers over M machines and L lines inside CountedGathers; run it under
// valgrind --tool=callgrind --toggle-collect='*CountedGathers*'.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labors/host/HostLaborSettings.h"
#include "labors/host/virt/CVMWareLabor.h"
#include "unit/UnitFlags.h"

namespace {

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

// A run-time tree whose scripts copy generated files of a host with the given machines (all
// on one datastore with a .vmx file each, two NICs, two volumes, eight CPUs) and a performance
// file of about the given lines; the agent's bin is the working directory. Removed at the end.
class BenchTree {
 public:
  BenchTree(int machines, int lines) {
    char tmpl[] = "/tmp/orv-bench-vmware-XXXXXX";
    m_root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    for (const char* d : {"/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/shell", "/TAVAgent/bin/shell/LINUX",
                          "/TAVAgent/aproc", "/TAVAgent/aproc/shell", "/utils", "/utils/ETC", "/case",
                          "/case/vmfs", "/case/vmfs/volumes", "/case/vmfs/volumes/ds1"}) {
      mkdir((m_root + d).c_str(), 0755);
    }
    WriteFile(m_root + "/utils/ETC/Runto", "#!/bin/sh\nshift\nexec \"$@\"\n", 0755);
    const std::string c = m_root + "/case/";
    WriteFile(c + "EsxInfo.dat", "VMware ESX Server 3.5.0 build-123630\n");
    WriteFile(c + "EsxInfoInv1.dat", "VENDOR:Dell Inc.\nLOGICPU:8\nMemSize:68719476736\nCLOCK:2500\n");
    WriteFile(c + "EsxInfoInv4.dat", "path=\"ds1\"\n");
    WriteFile(c + "MemCntInfo.dat", "8192\n8192\n");
    std::string inv3, entries, perf, vols, fsperf;
    for (int m = 1; m <= machines; ++m) {
      const std::string name = "vm" + std::to_string(m);
      inv3 += "VMID:" + std::to_string(1000 + m) + "\nPOWER:poweredOn\nBOOTTIME:2024-01-01\nVMNAME:" + name +
              "\nPATH:[ds1] " + name + "/" + name + ".vmx\nMEMALLOC:2048\nCPUALLOC:" + std::to_string(m % 4 + 1) +
              "\nGUESTNAME:linux\n";
      entries += std::to_string(1000 + m) + " " + name + "\n";
      mkdir((c + "vmfs/volumes/ds1/" + name).c_str(), 0755);
      WriteFile(c + "vmfs/volumes/ds1/" + name + "/" + name + ".vmx", "ethernet0.generatedAddress=\"00:50:56:00:00:01\"\n");
    }
    const char* host[] = {"Overcommit1M:0.1", "LoadAvg1M:0.5", "Physical Cpu(_Total):20", "COSusr:3", "COSidle:95",
                          "PMEMtotal:65536", "PMEMfree:1000", "VMKmanaged:60000", "SWAPused:0", "MEMCTLmax:100"};
    for (const char* h : host) perf += std::string(h) + "\n";
    for (int n = 0; n < 8; ++n) perf += "Physical Cpu(" + std::to_string(n) + "):12.5\n";
    const char* kinds[] = {"Packets Transmitted/sec", "Packets Received/sec", "% Outbound Packets Dropped",
                           "% Received Packets Dropped"};
    const int perMachine = lines / machines;
    for (int m = 1; m <= machines; ++m) {
      const std::string name = "vm" + std::to_string(m);
      const std::string id = std::to_string(1000 + m);
      perf += "\"\\\\esx01\\Group Cpu(" + id + ":" + name + ")\\% Idle\"|150.00\n";
      perf += "\"\\\\esx01\\Group Memory(" + id + ":" + name + ")\\Touched MBytes\"|512.00\n";
      for (int k = 2; k < perMachine; ++k) {
        perf += "\"\\\\esx01\\Network Port(vSwitch0:" + std::to_string(33554432 + k) + ":" + name + ")\\" +
                kinds[k % 4] + "\"|12.50\n";
      }
    }
    for (int v = 1; v <= 2; ++v) {
      const std::string line = "/vmfs/volumes/47a1c3e2-5d1f0a2c-9c7e-00000000000" + std::to_string(v) +
                               " 143130624 98566144 44564480 69% /vmfs/volumes/ds" + std::to_string(v) + "\n";
      vols += line;
    }
    WriteFile(c + "EsxInfoInv3.dat", inv3);
    WriteFile(c + "EsxInfoInv2.dat", vols);
    WriteFile(c + "vmnicinfo.dat", "vmnic0,00:1a:64:c2:d4:f0,1500,1000000\nvmnic1,00:1a:64:c2:d4:f1,1500,1000000\n");
    WriteFile(m_root + "/TAVAgent/aproc/shell/VMEntry.dat", entries);
    WriteFile(m_root + "/TAVAgent/aproc/shell/EsxInfoPerf.dat", perf);
    WriteFile(m_root + "/TAVAgent/aproc/shell/EsxInfoFSPerf.dat", vols);
    WriteFile(m_root + "/TAVAgent/aproc/shell/EsxInfoNicPerf.dat",
              "vmnic0|1|2|3|4|5|6|7|8|9|10|11|12|13\nvmnic1|1|2|3|4|5|6|7|8|9|10|11|12|13\n");
    const struct {
      const char* script;
      const char* body;
    } scripts[] = {
        {"EsxInfoLIN.sh", "cp \"$C/EsxInfo.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN1.sh", "cp \"$C/EsxInfoInv1.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN2.sh", "cp \"$C/EsxInfoInv2.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN3.sh", "cp \"$C/EsxInfoInv3.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN4.sh", "cp \"$C/EsxInfoInv4.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN5.sh", "cp \"$C$1\" ../aproc/shell/EsxInfoInv5.dat"},
        {"MemCntInfoLIN.sh", "cp \"$C/MemCntInfo.dat\" ../aproc/shell/"},
        {"vmnicinfo", "cat \"$C/vmnicinfo.dat\""},
        {"VMEntry.sh", "exit 0"},
    };
    for (const auto& s : scripts) {
      WriteFile(m_root + "/TAVAgent/bin/shell/LINUX/" + s.script,
                "#!/bin/sh\nC='" + m_root + "/case'\n" + s.body + "\n", 0755);
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) m_old = cwd;
    if (chdir((m_root + "/TAVAgent/bin").c_str()) != 0) std::perror("chdir");
  }
  ~BenchTree() {
    if (!m_old.empty() && chdir(m_old.c_str()) != 0) std::perror("chdir");
    const std::string cmd = "rm -rf '" + m_root + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root;
  std::string m_old;
};

// A full-mode labor whose inventory has been built (its thread left out: the bench lays the
// performance files down itself).
class BenchLabor : public CVMWareLabor {
 public:
  explicit BenchLabor(const std::string& root) {
    fSetHostRoot((root + "/case").c_str());
    fSetVMWareSettings(2, 1, 30, 10);
  }

 protected:
  int fStartModeThread(int, void (*)(CHostLabor*), int*) override { return 1; }
};

void BM_PerformanceGather(benchmark::State& state) {
  BenchTree tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  BenchLabor labor(tree.root());
  labor.fINVGatherStart(nullptr);
  g_nRealFlag = 1;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  g_nRealFlag = 0;
  state.counters["machines"] = static_cast<double>(state.range(0));
}

// The part of a gather that is not the labor's: the one script run, of a script that does nothing.
void BM_ScriptRun(benchmark::State& state) {
  BenchTree tree(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(std::system("../../utils/ETC/Runto 10 ./shell/LINUX/VMEntry.sh"));
}

// The floor: reading the three performance files line by line into a 256-byte buffer.
void BM_ReadThreeFiles(benchmark::State& state) {
  BenchTree tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  char line[256];
  for (auto _ : state) {
    size_t n = 0;
    for (const char* f : {"../aproc/shell/EsxInfoPerf.dat", "../aproc/shell/EsxInfoFSPerf.dat",
                          "../aproc/shell/EsxInfoNicPerf.dat"}) {
      if (FILE* in = std::fopen(f, "re")) {
        while (std::fgets(line, sizeof(line), in) != nullptr) n += line[0];
        std::fclose(in);
      }
    }
    benchmark::DoNotOptimize(n);
  }
}

void BM_InventoryGather(benchmark::State& state) {
  BenchTree tree(static_cast<int>(state.range(0)), 1000);
  BenchLabor labor(tree.root());
  for (auto _ : state) benchmark::DoNotOptimize(labor.fINVGatherStart(nullptr));
}

}  // namespace

BENCHMARK(BM_PerformanceGather)->ArgsProduct({{50, 100, 200, 400}, {10000, 20000, 40000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadThreeFiles)->ArgsProduct({{200}, {10000, 20000, 40000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryGather)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ten performance gathers over M machines and L lines, for instruction counts.
extern "C" __attribute__((noinline)) void CountedGathers(CVMWareLabor* labor) {
  for (int i = 0; i < 10; ++i) labor->fTAVGatherStart(nullptr);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    BenchTree tree(std::atoi(argv[2]), std::atoi(argv[3]));
    BenchLabor labor(tree.root());
    labor.fINVGatherStart(nullptr);
    g_nRealFlag = 1;
    CountedGathers(&labor);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
