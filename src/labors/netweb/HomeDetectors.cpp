// The detectors with one install path: Oracle, UniSQL, Sybase, iPlanet, WebtoB, Tmax and Tuxedo.
// Program output and the agent's own copies go to their files under "../aproc/shell/".
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "labors/netweb/ProductDetectors.h"
#include "labors/netweb/SoftwareText.h"

using swtext::LineFile;

namespace {

// Writes content to path (created or emptied, never through a symbolic link). true when
// written whole.
bool WriteWhole(const char* path, const std::string& content) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == content.size();
}

// Copies the file src to dst as the agent. true when both could be opened and it was copied.
bool CopyFile(const std::string& src, const char* dst) {
  const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  char buf[4096];
  ssize_t n;
  // The version is in the first line: a few kilobytes are all that is ever read.
  while (content.size() < 65536 && (n = ::read(fd, buf, sizeof(buf))) > 0) content.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return WriteWhole(dst, content);
}

// The first line (line feed kept) of path: 1 read, 0 empty, -1 not opened.
int FirstLine(const char* path, std::string* line) {
  LineFile in(path);
  if (!in.isOpen()) return -1;
  return in.next(line, false) ? 1 : 0;
}

// The version of a "-v" banner: the first word after the position skip characters past the
// start of mark in the first line of the output file. 1 with *version; -2 no word; -3 no mark;
// -4 empty output; -5 output not opened. The line feed ends a word like a blank does.
int BannerWord(const char* out, const char* mark, size_t skip, std::string* version) {
  std::string line;
  const int got = FirstLine(out, &line);
  if (got < 0) return -5;
  if (got == 0) return -4;
  const size_t at = line.find(mark);
  if (at == std::string::npos) return -3;
  *version = swtext::WordAt(line, at + skip, " \n");
  return version->empty() ? -2 : 1;
}

// Stores the version when found and the modification time of timeRel under dir as the install
// time when the file is there: 1 when either was found, -1 neither.
int StoreFound(CSoftware_Info& d, const std::string& version, const char* dir, const char* timeRel) {
  std::string installed;
  swtext::ModTimeText(std::string(dir) + timeRel, &installed);
  if (!version.empty()) d.ProductVersion(version.c_str());
  if (!installed.empty()) d.InstallTime(installed.c_str());
  return !version.empty() || !installed.empty() ? 1 : -1;
}

}  // namespace

int COracle::GetSoftwareInfo() {
  if (m_strDirPath[0] == '\0') return -1;
  char out[1100];
  fOutputFile("OracleInfo.dat", out, sizeof(out));
  std::string version;
  if (fRunProgram("bin/tnsping", nullptr, "OracleInfo.dat") >= 0) {
    LineFile in(out);
    if (!in.isOpen()) return -2;
    std::string line;
    while (in.next(&line, false)) {
      const size_t at = line.find("Version");
      if (at == std::string::npos) continue;
      // From 8 characters after "Version" to the first blank at least 9 after it, or to the
      // line's end less its last character.
      if (at + 8 < line.size()) {
        const size_t blank = line.find(' ', at + 9);
        version = blank == std::string::npos ? swtext::LessLast(line.substr(at + 8)) : line.substr(at + 8, blank - at - 8);
      }
      break;
    }
  }
  return StoreFound(*this, version, m_strDirPath, "bin/sqlplus");
}

int CUnisql::GetSoftwareInfo() {
  if (m_strDirPath[0] == '\0') return -1;
  char out[1100];
  fOutputFile("UnisqlInfo.dat", out, sizeof(out));
  std::string version;
  if (CopyFile(std::string(m_strDirPath) + "RELEASE_STRING", out)) {
    std::string line;
    const int got = FirstLine(out, &line);
    if (got < 0) return -2;
    version = swtext::LessLast(line);
  }
  return StoreFound(*this, version, m_strDirPath, "bin/sqlx");
}

int CSybase::GetSoftwareInfo() {
  if (m_strDirPath[0] == '\0') return -1;
  char out[1100];
  fOutputFile("SybaseInfo_Ver.dat", out, sizeof(out));
  // The "ASE-*" entries beside the install path, sorted as a shell lists them.
  std::string list;
  glob_t g{};
  const std::string pattern = std::string(m_strDirPath) + "../ASE-*";
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) list += std::string(g.gl_pathv[i]) + "\n";
  }
  ::globfree(&g);
  if (!WriteWhole(out, list)) return -4;
  std::string line;
  if (FirstLine(out, &line) < 0) return -4;
  line = swtext::LessLast(line);
  const size_t ase = line.find("ASE-");
  if (ase == std::string::npos) return -3;
  const size_t under = line.find('_', ase);
  if (under == std::string::npos) return -2;
  const std::string version = line.substr(ase, under - ase) + "." + line.substr(under + 1);
  return StoreFound(*this, version, m_strDirPath, "bin/isql");
}

int CIplanet::fGetProductVersion() {
  if (m_strDirPath[0] == '\0') return -3;
  LineFile in(std::string(m_strDirPath) + "setup/setup.inf");
  if (!in.isOpen()) return -2;
  int result = 1;
  std::string version;
  std::string line;
  while (in.next(&line, false)) {
    if (line.find("Version") == std::string::npos) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      result = -1;
      continue;
    }
    const std::string rest = swtext::LessLast(line.substr(eq + 1));
    const size_t from = rest.find_first_not_of(' ');
    version = from == std::string::npos ? std::string() : rest.substr(from);
  }
  if (!version.empty()) ProductVersion(version.c_str());
  return result;
}

int CIplanet::fGetInstallTime() {
  if (m_strDirPath[0] == '\0') return -3;
  LineFile in(std::string(m_strDirPath) + "setup/setup.log");
  if (!in.isOpen()) return -2;
  std::string installed;
  std::string line;
  while (in.next(&line, false)) {
    if (line.find("[Setup]") == std::string::npos) continue;
    const size_t colon = line.find(':');
    installed = line.size() < 2 ? std::string() : line.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
  }
  if (!installed.empty()) InstallTime(installed.c_str());
  return 1;
}

namespace {

// The install time of a detector from the modification time of rel under path: 1 stored; -1
// no path or no file.
int TimeOfFile(CSoftware_Info& detector, const char* path, const char* rel) {
  std::string installed;
  if (path[0] == '\0' || !swtext::ModTimeText(std::string(path) + rel, &installed)) return -1;
  detector.InstallTime(installed.c_str());
  return 1;
}

}  // namespace

int CProgramDetector::fBannerVersion(const char* rel, const char* name, const char* mark, size_t skip) {
  if (m_strDirPath[0] == '\0') return -6;
  if (fRunProgram(rel, "-v", name) < 0) return -1;
  char out[1100];
  fOutputFile(name, out, sizeof(out));
  std::string version;
  const int result = BannerWord(out, mark, skip, &version);
  if (result == 1) ProductVersion(version.c_str());
  return result;
}

int CWebtoB::fGetProductVersion() { return fBannerVersion("bin/wsadmin", "WebtoBInfo.dat", "WebtoB", 7); }

int CWebtoB::fGetInstallTime() { return TimeOfFile(*this, m_strDirPath, "license/ncpu"); }

int CTmax::fGetProductVersion() { return fBannerVersion("bin/tmadmin", "TmaxVerInfo.dat", "Version", 8); }

int CTmax::fGetInstallTime() { return TimeOfFile(*this, m_strDirPath, "bin/tmadmin"); }

int CTuxedo::fGetProductVersion() {
  if (m_strDirPath[0] == '\0') return -3;
  if (fRunProgram("bin/tmadmin", "-v", "TuxedoVerInfo.dat") < 0) return -1;
  char out[1100];
  fOutputFile("TuxedoVerInfo.dat", out, sizeof(out));
  LineFile in(out);
  if (!in.isOpen()) return -2;
  std::string line;
  while (in.next(&line, false)) {
    std::string version;
    size_t at = line.find("Version");
    if (at != std::string::npos) {
      version = swtext::WordAt(line, at + 8, ",\n");
    } else if ((at = line.find("Release")) != std::string::npos) {
      version = swtext::WordAt(line, at + 8, " \n");
    }
    if (!version.empty()) {
      ProductVersion(version.c_str());
      break;
    }
  }
  return 1;
}

int CTuxedo::fGetInstallTime() { return TimeOfFile(*this, m_strDirPath, "bin/tmadmin"); }
