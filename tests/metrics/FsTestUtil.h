// Helpers of the file-system reader tests: a statfs table that stands in for the kernel, and
// the reader's settings set for one test and restored after it.
#pragma once

#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ProcessFlags.h"
#include "metrics/CMM_FS_Info.h"
#include "metrics/FsReaderSettings.h"

// A fixture's statfs table: lines "mount-point frsize blocks bfree bavail files ffree" or
// "mount-point error errno" ('#' starts a comment; "\040" in a mount point is a blank).
class StatfsTable {
 public:
  explicit StatfsTable(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string dir;
      std::string first;
      words >> dir >> first;
      size_t at;
      while ((at = dir.find("\\040")) != std::string::npos) dir.replace(at, 4, " ");
      Row row{};
      if (first == "error") {
        words >> row.err;
      } else {
        row.st.f_frsize = std::stol(first);
        row.st.f_bsize = row.st.f_frsize;
        unsigned long long v[5] = {};
        for (unsigned long long& x : v) words >> x;
        row.st.f_blocks = v[0];
        row.st.f_bfree = v[1];
        row.st.f_bavail = v[2];
        row.st.f_files = v[3];
        row.st.f_ffree = v[4];
      }
      m_rows[dir] = row;
    }
  }

  // The seam: the row of the path, ENOENT for a path the table doesn't hold. Each path asked
  // is recorded in *asked when it is given.
  CMM_FS_Info::FSTATFS Seam(std::vector<std::string>* asked = nullptr) const {
    return [this, asked](const char* path, struct statfs64* out) {
      if (asked != nullptr) asked->push_back(path);
      auto it = m_rows.find(path);
      if (it == m_rows.end() || it->second.err != 0) {
        errno = it == m_rows.end() ? ENOENT : it->second.err;
        return -1;
      }
      *out = it->second.st;
      return 0;
    };
  }

 private:
  struct Row {
    struct statfs64 st;
    int err;
  };
  std::map<std::string, Row> m_rows;
};

// File-system settings that a test applies.
struct FsSettings {
  std::vector<std::string> exclude, include, totExclude;
  int tokCount = 0, nfsCheck = 0, freeUsed = 0, vagent = 0;

  void Apply() const {
    Fill(exclude, g_strExcludeFilesystem, &g_nExcludeFilesystemCnt);
    Fill(include, g_strIncludeFilesystem, &g_nIncludeFilesystemCnt);
    Fill(totExclude, g_strTotExcludeFilesystem, &g_nTotExcludeFilesystemCnt);
    g_nFSTokenCount = tokCount;
    g_nNfsStatusCheckFlag = nfsCheck;
    g_nFsFreeUsedFlag = freeUsed;
    g_nVAGENT_type = vagent;
  }
 private:
  static void Fill(const std::vector<std::string>& from, char (*to)[D_FS_LIST_LEN], int* count) {
    *count = 0;
    for (const std::string& s : from) {
      std::memset(to[*count], 0, D_FS_LIST_LEN);
      std::strncpy(to[*count], s.c_str(), D_FS_LIST_LEN - 1);
      ++*count;
    }
  }
};

// Returns every file-system setting to its default at the end of a test.
struct ScopedFsReset {
  ~ScopedFsReset() {
    g_nExcludeFilesystemCnt = g_nIncludeFilesystemCnt = g_nTotExcludeFilesystemCnt = 0;
    g_nFSTokenCount = g_nNfsStatusCheckFlag = g_nFsFreeUsedFlag = g_nVAGENT_type = 0;
  }
};
