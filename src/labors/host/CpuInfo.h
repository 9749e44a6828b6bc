// Parser of /proc/cpuinfo for the CPU inventory: processor count, vendor, model, clock, FPU,
// physical packages, cores and hyper-threading.
#pragma once

#include <string>
#include <vector>

// Machine families whose /proc/cpuinfo reads differently.
enum : int { CPUINFO_OTHER = 0, CPUINFO_PPC64 = 1, CPUINFO_IA64 = 2 };

// What the inventory takes from /proc/cpuinfo. Texts are "UNKNOWN" when the file gives none.
struct ST_CPUINFO {
  unsigned int m_uCount = 0;        // "processor" entries
  int m_nFpu = 0;                   // 1 when the first processor's "fpu" has a value
  std::string m_strVendor;          // vendor text ("IBM" on ppc64, "HP" on ia64)
  std::string m_strShort;           // "Intel", "AMD", "PowerPC_<model>" or "UNKNOWN"
  std::string m_strModel;           // "model name", else "arch"; "cpu" on ppc64
  unsigned int m_uMhz = 0;          // integer part of the clock in MHz
  unsigned int m_uPackages = 0;     // distinct "physical id" values (0 on ppc64)
  unsigned int m_uCores = 0;        // cores
  int m_nHyperThread = 0;           // 1 when two processors share a package and core id
};

// The machine family of a uname machine text: "ppc64" or "ia64" in it, else other.
int fgCpuInfoMachine(const char* machine);

// Parses the text of /proc/cpuinfo. Keys are matched by their first characters: "processor"
// starts a processor; for the first processor "vendor", "model name", "arch" (not
// "archrev"), "cpu MHz" and "fpu" (on ppc64 "cpu" and "clock") give the inventory texts;
// "physical id" and "core id" of every processor give the topology. Cores are the distinct
// (physical id, core id) pairs when every processor has both ids; without them the processor
// count, halved when two processors share a pair. Returns 1; -1 for a null argument.
int fgParseCpuInfo(const char* text, int machine, ST_CPUINFO* out);
