// A small kernel-statistics layer with the calls the CPU probe makes: it serves the "cpu_info"
// statistics of a `kstat -p` text dump named by the environment variable CPUPROBE_KSTAT_DUMP,
// one "module:instance:name:statistic<TAB>value" line per value.
#pragma once

#include <string>
#include <vector>

// A named value of a statistic: a text, or a 32-bit number when the dump's value is one.
struct kstat_named_t {
  std::string name;
  std::string text;
  int i32 = 0;
  bool number = false;
};

// One statistic: module, instance and name, and its named values once read.
struct kstat_t {
  std::string module;
  int instance = 0;
  std::string name;
  bool readable = true;  // false when a line of the instance is malformed
  std::vector<kstat_named_t> pending;  // parsed from the dump, handed over by kstat_read
  std::vector<kstat_named_t> data;
};

// The chain of statistics of one dump. Owned by the caller between kstat_open and kstat_close.
struct kstat_ctl_t {
  std::vector<kstat_t> chain;
};

// Reads the dump: the chain, or null with errno set when CPUPROBE_KSTAT_DUMP is unset (ENOENT)
// or the file cannot be read.
kstat_ctl_t* kstat_open();
// The statistic of the module with the instance (and the name when not null), or null.
kstat_t* kstat_lookup(kstat_ctl_t* kc, const char* module, int instance, const char* name);
// Fills the statistic's named values (buf must be null); its id (0), or -1 with errno EIO when
// its lines in the dump cannot be read.
int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* buf);
// The named value of a read statistic, or null.
kstat_named_t* kstat_data_lookup(kstat_t* ksp, const char* name);
// Frees the chain; 0.
int kstat_close(kstat_ctl_t* kc);
