// The kernel-statistics layer over a `kstat -p` text dump.
#include "tools/cpuprobe/Kstat.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// A decimal 32-bit number with an optional sign and nothing else.
bool ParseInt32(const std::string& text, int* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Splits "module:instance:name:statistic<TAB>value"; false when the line has another shape.
bool SplitLine(const std::string& line, std::string* module, int* instance, std::string* name,
               kstat_named_t* value) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  const std::string key = line.substr(0, tab);
  const size_t c1 = key.find(':');
  const size_t c2 = c1 == std::string::npos ? c1 : key.find(':', c1 + 1);
  const size_t c3 = c2 == std::string::npos ? c2 : key.find(':', c2 + 1);
  if (c3 == std::string::npos || c3 + 1 >= key.size()) return false;
  *module = key.substr(0, c1);
  *name = key.substr(c2 + 1, c3 - c2 - 1);
  if (!ParseInt32(key.substr(c1 + 1, c2 - c1 - 1), instance) || *instance < 0) return false;
  value->name = key.substr(c3 + 1);
  value->text = line.substr(tab + 1);
  value->number = ParseInt32(value->text, &value->i32);
  return true;
}

// The instance a line belongs to, from the leading "module:instance:" of a line of any shape.
bool LineInstance(const std::string& line, std::string* module, int* instance) {
  const size_t c1 = line.find(':');
  const size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  *module = line.substr(0, c1);
  return ParseInt32(line.substr(c1 + 1, c2 - c1 - 1), instance) && *instance >= 0;
}

kstat_t* Find(kstat_ctl_t* kc, const std::string& module, int instance) {
  for (kstat_t& k : kc->chain) {
    if (k.module == module && k.instance == instance) return &k;
  }
  return nullptr;
}

}  // namespace

kstat_ctl_t* kstat_open() {
  const char* path = std::getenv("CPUPROBE_KSTAT_DUMP");
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  std::ifstream in(path);
  if (!in) {
    if (errno == 0) errno = ENOENT;
    return nullptr;
  }
  kstat_ctl_t* kc = new kstat_ctl_t;
  std::string line, module, name;
  int instance = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    kstat_named_t value;
    const bool whole = SplitLine(line, &module, &instance, &name, &value);
    if (!whole && !LineInstance(line, &module, &instance)) continue;  // no instance to blame
    kstat_t* k = Find(kc, module, instance);
    if (k == nullptr) {
      kc->chain.emplace_back();
      k = &kc->chain.back();
      k->module = module;
      k->instance = instance;
    }
    if (!whole) {
      k->readable = false;
      continue;
    }
    if (k->name.empty()) k->name = name;
    k->pending.push_back(value);
  }
  return kc;
}

kstat_t* kstat_lookup(kstat_ctl_t* kc, const char* module, int instance, const char* name) {
  if (kc == nullptr || module == nullptr) return nullptr;
  kstat_t* k = Find(kc, module, instance);
  if (k == nullptr || (name != nullptr && k->name != name)) return nullptr;
  return k;
}

int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* buf) {
  if (kc == nullptr || ksp == nullptr || buf != nullptr || !ksp->readable) {
    errno = EIO;
    return -1;
  }
  ksp->data = ksp->pending;
  return 0;
}

kstat_named_t* kstat_data_lookup(kstat_t* ksp, const char* name) {
  if (ksp == nullptr || name == nullptr) return nullptr;
  for (kstat_named_t& v : ksp->data) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

int kstat_close(kstat_ctl_t* kc) {
  delete kc;
  return 0;
}
