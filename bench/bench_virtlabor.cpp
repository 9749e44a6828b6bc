// Hypervisor labors, each beside its floor in the same run:
//   - a libvirt performance gather whose files did not change, beside the stat calls it makes
//     (the machine file's freshness, the error file, the four caches) made alone;
//   - the XenServer table rebuilt from a file of 10 to 10,000 machines, beside reading the file
//     whole and reading it by lines;
//   - the libvirt gather script over libvirt's test driver for 2 and 200 domains, beside
//     `virsh list --all` alone.
// Run by hand from a build without sanitizers:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON && cmake --build build-rel
//   --target bench_virtlabor && build-rel/bench/bench_virtlabor
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "labors/host/virt/CLIBVirtLabor.h"
#include "labors/host/virt/CXenServerLabor.h"
#include "unit/UnitFlags.h"

namespace {

// A run-time tree under /tmp whose TAVAgent/bin is the working directory while it lives.
class Tree {
 public:
  Tree() {
    char tmpl[] = "/tmp/orv-bench-virt-XXXXXX";
    m_root = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp/orv-bench-virt";
    for (const char* d : {"/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/shell", "/TAVAgent/bin/shell/LINUX",
                          "/TAVAgent/aproc", "/TAVAgent/aproc/shell", "/utils", "/utils/ETC"}) {
      ::mkdir((m_root + d).c_str(), 0755);
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_old = cwd;
    if (::chdir((m_root + "/TAVAgent/bin").c_str()) != 0) std::perror("chdir");
  }
  ~Tree() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) std::perror("chdir");
    const std::string rm = "rm -rf '" + m_root + "'";
    if (std::system(rm.c_str()) != 0) std::perror("rm");
  }
  std::string Shell(const std::string& name) const { return m_root + "/TAVAgent/aproc/shell/" + name; }
  void Put(const std::string& name, const std::string& text, time_t mtime) const {
    std::ofstream(Shell(name), std::ios::binary | std::ios::trunc) << text;
    const struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, Shell(name).c_str(), t, 0);
  }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root, m_old;
};

const char* const kLibvirtFiles[] = {"vm_libvirt.dat", "vdisk_libvirt.dat", "vnwt_libvirt.dat", "vdrv_libvirt.dat"};

// A table text of about size bytes.
std::string Text(size_t size) {
  std::string t = "VM_NAME\x03\x1f~ID\x03\x1f~";
  while (t.size() < size) t += "\x03\x1f|vm-" + std::to_string(t.size()) + "\x03\x1f~running\x03\x1f~";
  return t;
}

void BM_LibvirtPerfGatherUnchanged(benchmark::State& state) {
  Tree tree;
  const time_t ahead = std::time(nullptr) + 3600;  // fresh for the whole run: the script never runs
  for (const char* f : kLibvirtFiles) tree.Put(f, Text(static_cast<size_t>(state.range(0))), ahead);
  tree.Put("LIBVirt_Gather_err", "", ahead);
  CLIBVirtLabor labor;
  labor.fINVGatherStart(nullptr);
  g_nRealFlag = 1;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  g_nRealFlag = 0;
}
BENCHMARK(BM_LibvirtPerfGatherUnchanged)->Arg(4096)->Arg(65536);

void BM_LibvirtPerfGatherStatFloor(benchmark::State& state) {
  Tree tree;
  const time_t ahead = std::time(nullptr) + 3600;
  for (const char* f : kLibvirtFiles) tree.Put(f, Text(static_cast<size_t>(state.range(0))), ahead);
  tree.Put("LIBVirt_Gather_err", "", ahead);
  const char* const paths[] = {"../aproc/shell/vm_libvirt.dat", "../aproc/shell/LIBVirt_Gather_err",
                               "../aproc/shell/vm_libvirt.dat", "../aproc/shell/vdisk_libvirt.dat",
                               "../aproc/shell/vnwt_libvirt.dat", "../aproc/shell/vdrv_libvirt.dat"};
  struct stat st;
  for (auto _ : state) {
    for (const char* p : paths) benchmark::DoNotOptimize(::stat(p, &st));
  }
}
BENCHMARK(BM_LibvirtPerfGatherStatFloor)->Arg(4096)->Arg(65536);

// n machine lines with start and shutdown times spread over two years.
std::string XenLines(int n) {
  std::string out;
  char line[512];
  for (int i = 0; i < n; ++i) {
    const time_t start = 1650000000 + static_cast<time_t>(i) * 63113 % 63072000;
    const time_t stop = start - 86400 - i * 17;
    struct tm a, b;
    gmtime_r(&start, &a);
    gmtime_r(&stop, &b);
    std::snprintf(line, sizeof(line),
                  "%d, %08x-52c4-4b6e-9d1e-0c3a1b2d4e5f, --b---, 4, 12.5, 8388608, 12.5, 2, "
                  "5a:11:22:33:%02x:%02x/5a:11:22:33:%02x:%02x, 123456, 654321, 3, 0, 4567, 8910, "
                  "%04d%02d%02dT%02d:%02d:%02dZ, %04d%02d%02dT%02d:%02d:%02dZ, vm-%05d.example.internal\n",
                  i + 1, static_cast<unsigned>(i) * 2654435761u, i & 255, (i >> 8) & 255, (i + 1) & 255,
                  ((i + 1) >> 8) & 255, a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec,
                  b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec, i);
    out += line;
  }
  return out;
}

void BM_XenTableBuild(benchmark::State& state) {
  Tree tree;
  tree.Put("vm-perf.dat", XenLines(static_cast<int>(state.range(0))), std::time(nullptr) + 3600);
  CXenServerLabor labor;
  labor.fGetVMInfo();
  for (auto _ : state) {
    labor.m_nVM_MTIME = 0;  // as if the file had changed: read and build again
    benchmark::DoNotOptimize(labor.fGetVMInfo());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XenTableBuild)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// The floor: stat, open, read the whole file, close.
void BM_XenReadFile(benchmark::State& state) {
  Tree tree;
  tree.Put("vm-perf.dat", XenLines(static_cast<int>(state.range(0))), std::time(nullptr) + 3600);
  std::vector<char> buf(4 << 20);
  struct stat st;
  for (auto _ : state) {
    ::stat("../aproc/shell/vm-perf.dat", &st);
    const int fd = ::open("../aproc/shell/vm-perf.dat", O_RDONLY | O_CLOEXEC);
    ssize_t got = 0;
    for (ssize_t r; (r = ::read(fd, buf.data() + got, buf.size() - static_cast<size_t>(got))) > 0;) got += r;
    ::close(fd);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XenReadFile)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// The floor of a line reader: stat, then the file's lines through stdio, 510 characters at most.
void BM_XenReadLines(benchmark::State& state) {
  Tree tree;
  tree.Put("vm-perf.dat", XenLines(static_cast<int>(state.range(0))), std::time(nullptr) + 3600);
  char line[512];
  struct stat st;
  for (auto _ : state) {
    ::stat("../aproc/shell/vm-perf.dat", &st);
    FILE* f = std::fopen("../aproc/shell/vm-perf.dat", "re");
    long n = 0;
    while (std::fgets(line, sizeof(line), f) != nullptr) ++n;
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XenReadLines)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// A node of n domains for libvirt's test driver, each with a disk, a CD-ROM and a NIC.
std::string Node(int n) {
  std::string xml = "<node>\n";
  char dom[1024];
  for (int i = 0; i < n; ++i) {
    std::snprintf(dom, sizeof(dom),
                  "<domain type='test'><name>vm%04d</name><memory unit='KiB'>1048576</memory><vcpu>2</vcpu>"
                  "<os><type arch='x86_64'>hvm</type></os><devices>"
                  "<disk type='file' device='disk'><source file='/images/vm%04d.qcow2'/><target dev='vda'/></disk>"
                  "<disk type='file' device='cdrom'><target dev='sda' bus='sata'/><readonly/></disk>"
                  "<interface type='network'><mac address='52:54:00:00:%02x:%02x'/><source network='default'/>"
                  "</interface></devices></domain>\n",
                  i, i, (i >> 8) & 255, i & 255);
    xml += dom;
  }
  return xml + "</node>\n";
}

void RunShell(benchmark::State& state, const std::string& command) {
  Tree tree;
  const std::string node = tree.root() + "/node.xml";
  std::ofstream(node) << Node(static_cast<int>(state.range(0)));
  ::setenv("LIBVIRT_DEFAULT_URI", ("test://" + node).c_str(), 1);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
  }
  ::unsetenv("LIBVIRT_DEFAULT_URI");
}

void BM_LibvirtScript(benchmark::State& state) {
  RunShell(state, "/bin/sh " ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/shell/LINUX/vminfo_libvirt_start.sh");
}
BENCHMARK(BM_LibvirtScript)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_VirshListAlone(benchmark::State& state) { RunShell(state, "virsh -r list --all > /dev/null"); }
BENCHMARK(BM_VirshListAlone)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
