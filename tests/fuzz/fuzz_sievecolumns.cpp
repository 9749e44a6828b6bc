// Fuzz target: one column-logger entry whose delimiter, number, text and date patterns, count
// thresholds and line patterns come from the input (its first six NUL-separated parts), over
// a log file holding the rest of the input; one pass reads the file and writes its results.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NoPauseClock.h"
#include "tools/sievelog/CSievelog.h"

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// A scratch folder with the configuration header, the log and the result folder.
const std::string& Dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/orv_fuzz_sieve_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    const std::string d = tmpl;
    mkdir((d + "/result").c_str(), 0700);
    FILE* f = std::fopen((d + "/servicelog.conf").c_str(), "w");
    if (f == nullptr) std::abort();
    std::fprintf(f, "LOG_MODE=NOLOG\nLOG_PATH=%s/\nLOG_VALIDDAY=2\nOUTPUT_PATH=%s/result/\nLINE_WAIT_CNT=1\n", d.c_str(),
                 d.c_str());
    std::fclose(f);
    static std::string keep = d;
    std::atexit([] { ::nftw(keep.c_str(), RemoveOne, 8, FTW_DEPTH | FTW_PHYS); });
    return d;
  }();
  return dir;
}

void EmptyResults() {
  const std::string result = Dir() + "/result/";
  if (DIR* d = opendir(result.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') unlink((result + e->d_name).c_str());
    }
    closedir(d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static CNoPauseClock clock;
  fgClockSet(&clock);
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 6 && at <= all.size()) {
    const size_t cut = all.find('\0', at);
    parts.push_back(all.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    at = cut == std::string::npos ? all.size() + 1 : cut + 1;
  }
  parts.resize(6);
  const std::string log = Dir() + "/app.log";
  FILE* f = std::fopen(log.c_str(), "w");
  if (f == nullptr) return 0;
  if (at < all.size()) std::fwrite(all.data() + at, 1, all.size() - at, f);
  std::fclose(f);

  CSievelog sievelog;
  if (sievelog.fSetConfManager((Dir() + "/servicelog.conf").c_str()) != 1 || sievelog.fLoadConfInfo() != 1) return 0;
  ST_ENTRY_CONF entry;
  entry.m_strName = log;
  entry.m_nType = 1;
  entry.m_nCheckType = 1;
  entry.m_strDelimitor = parts[0];
  entry.m_strNumPattern = parts[1];
  entry.m_strCharPattern = parts[2];
  entry.m_strDatePattern = parts[3];
  entry.m_strLevelCnt = parts[4];
  entry.m_strPattern = parts[5].empty() ? "NULL" : parts[5];
  sievelog.fAddLogInfo(1, entry);
  sievelog.fLogGather();
  EmptyResults();
  return 0;
}
