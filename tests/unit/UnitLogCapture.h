// A logger for unit tests: writes every level of every module into a temporary folder and
// gives the lines back, so tests can check what was logged and what never was.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

#include "common/CVellLog.h"
#include "support/TempDir.h"

class UnitLogCapture {
 public:
  UnitLogCapture() : m_log(std::make_unique<CVellLog>(1, "UTEST", 7)) {
    m_log->fSetLogPath((m_dir.path() + "/").c_str());
    m_log->fSetLogSize(0, 0);  // no size rotation in a test
    CVellLog::fSetLogModeBit("DEBUG");
    g_pclVellLog = m_log.get();
  }
  ~UnitLogCapture() {
    g_pclVellLog = nullptr;
    CVellLog::fSetLogModeBit(nullptr);
  }
  UnitLogCapture(const UnitLogCapture&) = delete;
  UnitLogCapture& operator=(const UnitLogCapture&) = delete;

  // Every line logged so far (the files of the folder, concatenated).
  std::string Text() const {
    std::string all;
    if (DIR* d = ::opendir(m_dir.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') all += ReadFile(m_dir.file(e->d_name));
      }
      ::closedir(d);
    }
    return all;
  }
  bool Has(const std::string& piece) const { return Text().find(piece) != std::string::npos; }

 private:
  TempDir m_dir;
  std::unique_ptr<CVellLog> m_log;
};
