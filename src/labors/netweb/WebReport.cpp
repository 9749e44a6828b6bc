// The web monitor's report steps that run the shell scripts and write the result file.
#include "labors/netweb/WebReport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileIo.h"

CWebReport::CWebReport(std::string binDir, WebDebugWriter debug)
    : m_strBinDir(std::move(binDir)), m_fnDebug(std::move(debug)) {}

void CWebReport::fDebug(const char* format, ...) const {
  if (!m_fnDebug) return;
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  m_fnDebug(buf);
}

std::string CWebReport::fShellFile(const char* name, int slot) const {
  char buf[128];
  std::snprintf(buf, sizeof(buf), name, slot);
  return m_strBinDir + "/../aproc/shell/" + buf;
}

int CWebReport::fRunScript(const char* script, const std::vector<std::string>& args, const std::string& outPath) const {
  const std::string program = std::string("./shell/") + script;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Opened before the fork, so the child only moves descriptors.
  const int out = outPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    return -1;
  }
  if (pid == 0) {
    if (::chdir(m_strBinDir.c_str()) != 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// The first line of a file, at most max characters, without its newline; false when the file
// does not open.
bool FirstLine(const std::string& path, size_t max, std::string* line) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  std::vector<char> buf(max + 2, '\0');
  if (std::fgets(buf.data(), static_cast<int>(buf.size()), f) == nullptr) buf[0] = '\0';
  std::fclose(f);
  line->assign(buf.data());
  if (line->size() > max) line->resize(max);
  while (!line->empty() && line->back() == '\n') line->pop_back();
  return true;
}
}  // namespace

int CWebReport::fGetPort(_ST_QOD_JOB_INFO* job) {
  if (job->m_chHttpdISFlag == 0) {
    std::snprintf(job->m_strPort, sizeof(job->m_strPort), "-");
    return 1;
  }
  const std::string slot = std::to_string(job->m_nThreadIndex);
  fDebug("fGetPort cmd[./shell/QodGetApachePort.sh %s %s]\n", job->m_strConfigPath, slot.c_str());
  fRunScript("QodGetApachePort.sh", {job->m_strConfigPath, slot}, "");
  const std::string path = fShellFile("httpd_port_result_%d.dat", job->m_nThreadIndex);
  std::string port;
  if (!FirstLine(path, sizeof(job->m_strPort) - 1, &port)) {
    std::snprintf(job->m_strPort, sizeof(job->m_strPort), "0");
    fDebug("fGetPort fopen failed[%s]\n", path.c_str());
    return 1;
  }
  if (port.empty()) {
    std::snprintf(job->m_strPort, sizeof(job->m_strPort), "-");
  } else {
    std::snprintf(job->m_strPort, sizeof(job->m_strPort), "%s", port.c_str());
    fDebug("fGetPort result[%s]\n", job->m_strPort);
  }
  return 1;
}

int CWebReport::fWebAliveGather(_ST_QOD_JOB_INFO* job) {
  if (std::strcmp(job->m_strPort, "-") == 0) {
    job->m_nWebStatus = 0;
    return 0;
  }
  const std::string path = fShellFile("WebAliveStatus_%d.out", job->m_nThreadIndex);
  ::unlink(path.c_str());
  const std::string slot = std::to_string(job->m_nThreadIndex);
  fDebug("fWebAliveGatherCmd=[./shell/QodWebAliveCheck.sh %s %s]", slot.c_str(), job->m_strPort);
  fRunScript("QodWebAliveCheck.sh", {slot, job->m_strPort}, "");
  std::string status;
  if (FirstLine(path, 255, &status)) {
    fDebug("fWebAliveGather-status =%s", status.c_str());
    job->m_nWebStatus = std::strtol(status.c_str(), nullptr, 10) == 1 ? 1 : 0;
  }
  return job->m_nWebStatus;
}

int CWebReport::fGatherDateUpdate(_ST_QOD_JOB_INFO* job, const WebTopLists& tops) {
  const std::string outPath = fShellFile("WebScriptGatherResult_%d.out", job->m_nThreadIndex);
  ::unlink(outPath.c_str());
  fDebug("ScriptGather[./shell/QodScriptGather_LINUX.sh %s %s]\n", job->m_strInstance, job->m_strChains);
  fRunScript("QodScriptGather_LINUX.sh", {job->m_strInstance, job->m_strChains}, outPath);
  std::string scriptOutput;
  if (fgReadWholeFile(outPath.c_str(), &scriptOutput) != 1) {
    fDebug("fGatherScriptResult fopen failed[%s]", outPath.c_str());
  }
  const std::string text = fWebReportText(*job, tops, scriptOutput);
  const std::string dat = fShellFile("WebserverMon_%d.dat", job->m_nThreadIndex);
  FILE* f = std::fopen(dat.c_str(), "we");
  if (f == nullptr) {
    fDebug("fGatherDateUpdate write failed[%s]\n", dat.c_str());
    return -1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    fDebug("fGatherDateUpdate write failed[%s]\n", dat.c_str());
    return -1;
  }
  std::rename(dat.c_str(), (dat + "_").c_str());
  fDebug("fGatherDateUpdate end\n");
  return 1;
}
