// cpuprobe's walk over the "cpu_info" statistics.
#include "tools/cpuprobe/CpuProbe.h"

#include <cerrno>
#include <cstring>

#include "tools/cpuprobe/Kstat.h"

namespace {

// The text of a named value into a field of size bytes, "-" when the value is missing.
void TextField(kstat_t* ksp, const char* name, char* field, size_t size) {
  const kstat_named_t* v = kstat_data_lookup(ksp, name);
  std::snprintf(field, size, "%s", v != nullptr ? v->text.c_str() : "-");
}

}  // namespace

int fCpuProbe(FILE* out) {
  kstat_ctl_t* kc = kstat_open();
  if (kc == nullptr) {
    std::fprintf(out, "kstat_open failed[%s]\n", std::strerror(errno));
    return -1;
  }
  char implementation[512] = "-";
  char type[32] = "-";
  char clock[64] = "-";
  int count = 0;
  for (int instance = 0;; ++instance) {
    kstat_t* ksp = kstat_lookup(kc, "cpu_info", instance, nullptr);
    if (ksp == nullptr) break;
    if (kstat_read(kc, ksp, nullptr) == -1) {
      std::fprintf(out, "kstat_lookup failed[%s]\n", std::strerror(errno));
      kstat_close(kc);
      return -1;
    }
    TextField(ksp, "implementation", implementation, sizeof(implementation));
    TextField(ksp, "cpu_type", type, sizeof(type));
    const kstat_named_t* mhz = kstat_data_lookup(ksp, "clock_MHz");
    if (mhz != nullptr && mhz->number) {
      std::snprintf(clock, sizeof(clock), "%d", mhz->i32);
    } else {
      std::snprintf(clock, sizeof(clock), "-");
    }
    ++count;
  }
  kstat_close(kc);
  std::fprintf(out, "ZARVCPU|%s|%s|%s|%d\n", implementation, type, clock, count + 1);
  return 1;
}
