// Hypervisor probes on generated esxtop samples of 5,000 and 50,000 columns with 128 CPUs:
// hvperf's counter walk and vmprocperf's group scan and rows, per column (run by hand).
#include <benchmark/benchmark.h>

#include <string>

#include "tools/hvperf/HvPerf.h"
#include "tools/vmprocperf/VmProcPerf.h"

namespace {

constexpr int kCpus = 128;

// A header and a data line of about columns columns: the host counters, one column per CPU,
// then groups of seven columns (three of them the ones vmprocperf takes) and network ports.
void MakeSample(int columns, std::string* header, std::string* data) {
  header->clear();
  data->clear();
  int n = 0;
  auto add = [&](const std::string& name, const std::string& value) {
    if (n++ > 0) {
      header->push_back(',');
      data->push_back(',');
    }
    *header += "\"\\\\esx1\\" + name + "\"";
    *data += "\"" + value + "\"";
  };
  add("Memory\\Memory Overcommit (1 Minute Avg)", "0.10");
  add("Physical Cpu Load\\Cpu Load (1 Minute Avg)", "1.50");
  for (int c = 0; c < kCpus; ++c) add("Physical Cpu(" + std::to_string(c) + ")\\% Processor Time", "12.5");
  add("Physical Cpu(_Total)\\% Processor Time", "12.5");
  add("Memory\\Machine MBytes", "262144");
  for (int g = 0; n < columns; ++g) {
    const std::string id = std::to_string(100000 + g) + ":vm-" + std::to_string(g);
    add("Group Cpu(" + id + ")\\% Used", "42.25");
    add("Group Cpu(" + id + ")\\% Run", "40.00");
    add("Group Cpu(" + id + ")\\% Ready", "1.00");
    add("Group Memory(" + id + ")\\Memory Size MBytes", "4096");
    add("Group Memory(" + id + ")\\% Active Estimate", "12.5");
    add("Group Memory(" + id + ")\\Touched MBytes", "512");
    add("Network Port(vSwitch0:" + std::to_string(g) + ":vm-" + std::to_string(g) + ")\\Packets Received/sec", "9");
  }
}

void BM_HvPerfLines(benchmark::State& state) {
  std::string header;
  std::string data;
  MakeSample(static_cast<int>(state.range(0)), &header, &data);
  std::string out;
  for (auto _ : state) {
    out.clear();
    fgHvPerfLines(header, data, kCpus, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HvPerfLines)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_VmProcScanAndLines(benchmark::State& state) {
  std::string header;
  std::string data;
  MakeSample(static_cast<int>(state.range(0)), &header, &data);
  std::string out;
  for (auto _ : state) {
    CVMPROCList list;
    fgVmProcScan(header, data, &list);
    out.clear();
    fgVmProcLines(list, kCpus, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VmProcScanAndLines)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
