// A logger for the agent tests: writes every level of every module into a temporary folder and
// gives the lines back, so tests can check what was logged and what never was.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

#include "common/CVellLog.h"
#include "support/TempDir.h"

class AgentLogCapture {
 public:
  AgentLogCapture() : m_log(std::make_unique<CVellLog>(1, "UTEST", 7)) {
    m_log->fSetLogPath((m_dir.path() + "/").c_str());
    m_log->fSetLogSize(0, 0);  // no size rotation in a test
    CVellLog::fSetLogModeBit("DEBUG");
    g_pclVellLog = m_log.get();
  }
  ~AgentLogCapture() {
    g_pclVellLog = nullptr;
    CVellLog::fSetLogModeBit(nullptr);
  }
  AgentLogCapture(const AgentLogCapture&) = delete;
  AgentLogCapture& operator=(const AgentLogCapture&) = delete;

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
