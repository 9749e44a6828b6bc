// Helpers of the file monitor labor tests: row SETs, and a labor whose bin folder lies in a
// temporary run-time tree holding the agent's scripts and timed runner.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include <string>
#include <vector>

#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/logmon/LogLaborTestUtil.h"
#include "support/TempDir.h"

// What a command prints on standard output, without its last newline.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1024];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Items 1 to 3 of a row, and item 4 when a backup directory is given.
inline std::vector<SetVb> FmRow(int n, const std::string& file, int create = 1, const std::string& backup = "") {
  const std::string i = "." + std::to_string(n);
  std::vector<SetVb> vbs = {{"4.18.1.1" + i, D_VB_UNSIGNED32, std::to_string(n)},
                            {"4.18.1.2" + i, D_VB_OCTETSTRING, file},
                            {"4.18.1.3" + i, D_VB_BOOLEAN, std::to_string(create)}};
  if (!backup.empty()) vbs.emplace_back("4.18.1.4" + i, D_VB_OCTETSTRING, backup);
  return vbs;
}

inline std::string FmItem(CFileMonitorLabor& labor, int item, int n) {
  return Item(labor, "4.18.1." + std::to_string(item) + "." + std::to_string(n));
}

// A run-time tree: root/TAVAgent/bin (the labor's bin folder), root/TAVAgent/aproc/shell, the
// timed runner in root/utils/ETC and the labor's two scripts from the distribution; a fixture
// root for the account files.
struct FmBench {
  TempDir dir;
  CFileMonitorLabor labor;
  std::string bin;
  FmBench() {
    bin = dir.path() + "/TAVAgent/bin";
    const std::string dist = std::string(ORV_SOURCE_DIR) + "/dist/tree/";
    Install(dist + "utils/ETC/Runto", "utils/ETC/Runto");
    Install(dist + "TAVAgent/bin/shell/LINUX/md5", "TAVAgent/bin/shell/LINUX/md5");
    Install(dist + "TAVAgent/bin/shell/filemonitor.sh", "TAVAgent/bin/shell/filemonitor.sh");
    dir.write("TAVAgent/aproc/shell/.keep", "");
    dir.write("host/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    dir.write("host/etc/group", "root:x:0:\n");
    labor.fSetBinDir(bin);
    labor.fSetHostRoot(dir.path() + "/host");
  }
  void Install(const std::string& from, const std::string& to) {
    const std::string path = dir.write(to, ReadFile(from));
    chmod(path.c_str(), 0755);
  }
  int Set(const std::vector<SetVb>& vbs, int* count = nullptr, std::vector<std::string>* answers = nullptr) {
    return RunSet(labor, vbs, count, answers);
  }
  // A pass that the minimum-time guard lets through.
  int Pass() {
    labor.m_lRctGtrTimeTav = 0;
    return labor.fTAVGatherStart(nullptr);
  }
};
