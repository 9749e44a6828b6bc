// The product detectors of the software labor: one object per middleware or database product,
// which reads the product's own files under its install path, or runs one of its programs, to
// learn whether it is there, its version and its install time, kept as text between passes.
#pragma once

#include <cstddef>

// What every detector keeps: the version and install time last found. A run that finds
// nothing leaves the values of an earlier run in place (Resin's version aside). One thread.
class CSoftware_Info {
 public:
  CSoftware_Info();
  virtual ~CSoftware_Info();
  CSoftware_Info(const CSoftware_Info&) = delete;
  CSoftware_Info& operator=(const CSoftware_Info&) = delete;

  // The version last found (never null; empty before one was).
  char* ProductVersion() { return m_cpProductVersion; }
  // Stores text as the version, cut to 49 characters; the stored version.
  char* ProductVersion(const char* text);
  // The install time last found (never null).
  char* InstallTime() { return m_cpProductDate; }
  // Stores text as the install time, cut to 127 characters: 1.
  int InstallTime(const char* text);
  // Stores an install time as a number: 1. The labor keeps times as text and does not use it.
  int InstallTime(int time);
  // Looks for the product: 1 found; 0 or a negative code otherwise. The base finds always.
  virtual int GetSoftwareInfo() { return 1; }

 protected:
  char m_cpProductVersion[50];
  char m_cpProductDate[128];
  int m_nTime;
};

// A detector with an install path: one directory ending in "/" or, for the detectors that try
// a directory list, several joined by ":".
class CSoftwareDetector : public CSoftware_Info {
 public:
  CSoftwareDetector();
  // Stores path (at most 511 characters): 1; -1 for a null path.
  int fSetDirPath(const char* path);
  const char* fGetDirPath() const { return m_strDirPath; }

 protected:
  char m_strDirPath[512];
};

// A detector that leaves the output of a product program (or a copy the agent made) in a file
// of its own, "../aproc/shell/<name>" from the agent's bin directory, or "<current>aproc/shell/
// <name>" once a current path is set.
class CProgramDetector : public CSoftwareDetector {
 public:
  CProgramDetector();
  // Stores path (at most 511 characters) as the current path: 1; -1 for a null path.
  int fSetCurrentPath(const char* path);

 protected:
  // The output file of the given name.
  void fOutputFile(const char* name, char* out, unsigned long size) const;
  // Runs the install path's program rel (such as "bin/tnsping") with one argument (null for
  // none) into the output file name, under the product program rules (ProductProgram.h).
  // 1 ended, 0 stopped at the time limit (the file then empty), -1 not started.
  int fRunProgram(const char* rel, const char* arg, const char* name) const;
  // The version of a "-v" banner: runs rel with "-v" into the output file name and stores the
  // first word (ended by a blank or the line feed) after the position skip characters past the
  // start of mark in its first line. 1 found; -1 the program could not be started; -2 no word;
  // -3 no mark; -4 empty output; -5 the output cannot be opened; -6 no path.
  int fBannerVersion(const char* rel, const char* name, const char* mark, size_t skip);

  char m_strCurrentPath[512];
};

// WebLogic: "registry.xml" in the first listed directory that holds one.
class CWeblogic : public CSoftwareDetector {
 public:
  // 1 read (the version always ends in " SP<n>", 0 without a service pack level); -1 no
  // directory holds the file; -2 it cannot be opened.
  int GetSoftwareInfo() override;
};

// JEUS: the installer's registry "UninstallerData/.com.zerog.registry.xml", or that of
// "UninstallerData/JEUS5.0/".
class CJeus : public CSoftwareDetector {
 public:
  // 1 when a version or an install time was found; -1 when neither was or no directory holds
  // the file; -2 it cannot be opened.
  int GetSoftwareInfo() override;
};

// WebSphere: the product file of version 4 ("properties/com/ibm/websphere/product.xml") or
// 5 and later ("properties/version/BASE.product"), and the install log of either.
class CWebSphere : public CSoftwareDetector {
 public:
  // Runs both searches, the version first: 1 when the install time or else the version was
  // found, -1 otherwise.
  int GetSoftwareInfo() override;
  // 1 found (the 5 kind: the file was read); -1 nothing found or no file; -2 not opened.
  int GetVersionInfo();
  // 1 found; -1 nothing found or no file; -2 not opened.
  int GetInstallTime();

 private:
  int GetVersionInfo_4_WS4(const char* file);
  int GetVersionInfo_4_WS5(const char* file);
  int GetInstallTime_4_WS4(const char* file);
  int GetInstallTime_4_WS5(const char* file);
};

// Resin: the VERSION definition of "modules/c/src/common/version.h". No install time.
class CResin : public CSoftwareDetector {
 public:
  // 1 read (the version stored even when empty); 0 no directory holds the file or it cannot
  // be opened.
  int GetSoftwareInfo() override;
};

// Oracle: the version from "bin/tnsping", the install time from "bin/sqlplus".
class COracle : public CProgramDetector {
 public:
  // 1 when a version or an install time was found; -1 neither, or no install path; -2 the
  // program's output file cannot be opened.
  int GetSoftwareInfo() override;
};

// UniSQL: the version from "RELEASE_STRING", the install time from "bin/sqlx".
class CUnisql : public CProgramDetector {
 public:
  // As COracle's, the release file copied to the output file standing for the program's run.
  int GetSoftwareInfo() override;
};

// Sybase: the version from the "ASE-*" folder beside the install path, the install time from
// "bin/isql".
class CSybase : public CProgramDetector {
 public:
  // 1 when a version or an install time was found, -1 neither or no install path; -2 the
  // entry has no "_" after "ASE-", -3 there is no "ASE-" entry, -4 the list file cannot be
  // opened (these three without an install time).
  int GetSoftwareInfo() override;
};

// iPlanet: "setup/setup.inf" and "setup/setup.log".
class CIplanet : public CProgramDetector {
 public:
  // 1 read; -1 a "Version" line without "=" (reading goes on); -2 not opened; -3 no path.
  int fGetProductVersion();
  // 1 read; -2 not opened; -3 no path.
  int fGetInstallTime();
};

// WebtoB: "bin/wsadmin -v" and the time of "license/ncpu".
class CWebtoB : public CProgramDetector {
 public:
  // 1 found; -1 the program could not be started; -2 no word after "WebtoB"; -3 no "WebtoB"
  // in the first line; -4 empty output; -5 the output cannot be opened; -6 no path.
  int fGetProductVersion();
  // 1 found; -1 no path or the file is missing.
  int fGetInstallTime();
};

// Tmax: "bin/tmadmin -v" and the time of "bin/tmadmin".
class CTmax : public CProgramDetector {
 public:
  // As CWebtoB's, with "Version" in place of "WebtoB".
  int fGetProductVersion();
  // 1 found; -1 no path or the file is missing.
  int fGetInstallTime();
};

// Tuxedo: "bin/tmadmin -v" and the time of "bin/tmadmin".
class CTuxedo : public CProgramDetector {
 public:
  // 1 (also when no line gave a version); -1 the program could not be started; -2 the output
  // cannot be opened; -3 no path.
  int fGetProductVersion();
  // 1 found; -1 no path or the file is missing.
  int fGetInstallTime();
};
