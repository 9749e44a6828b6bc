// A unique temporary directory per test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
 public:
  // Under $TMPDIR, else /tmp.
  TempDir();
  // Under base (a folder that exists); an empty base is the default's.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path()/relative
  std::string file(const std::string& relative) const { return m_path + "/" + relative; }
  // Writes a file (creating parent folders); returns its full path.
  std::string write(const std::string& relative, const std::string& content) const;

 private:
  std::string m_path;
};

// Reads a whole file; empty when it can't be read.
std::string ReadFile(const std::string& path);
// Everything in the files of a folder (names not beginning with "."), concatenated.
std::string FolderText(const std::string& dir);
