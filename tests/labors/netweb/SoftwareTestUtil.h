// Helpers of the software tests: fixture installations copied into a temporary agent tree whose
// "bin" is the working directory, and install times set on their files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

// Where the fixture installations lie.
inline std::string SoftwareFixture(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/tests/fixtures/software/" + name;
}

// Copies fixture case name to the folder to (not yet there) so that group and others cannot
// write the copy, whatever the checkout's umask gave; to with a "/" at the end.
inline std::string InstallFixture(const std::string& name, const std::string& to) {
  std::filesystem::copy(SoftwareFixture(name), to, std::filesystem::copy_options::recursive);
  const auto open = std::filesystem::perms::group_write | std::filesystem::perms::others_write;
  std::filesystem::permissions(to, open, std::filesystem::perm_options::remove);
  for (const auto& e : std::filesystem::recursive_directory_iterator(to)) {
    if (!e.is_symlink()) std::filesystem::permissions(e.path(), open, std::filesystem::perm_options::remove);
  }
  return to + "/";
}

// A temporary tree: "TAVAgent/bin" (the working directory for the object's life),
// "TAVAgent/aproc/shell" and "inst/<case>/..." copies of fixture cases. The top folder is
// opened to every user so a program may run as its owner's account.
class SoftwareTree {
 public:
  SoftwareTree() {
    ::chmod(m_dir.path().c_str(), 0755);
    std::filesystem::create_directories(m_dir.file("TAVAgent/bin"));
    std::filesystem::create_directories(m_dir.file("TAVAgent/aproc/shell"));
    std::filesystem::create_directories(m_dir.file("inst"));
    ::chmod(m_dir.file("inst").c_str(), 0755);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_old = cwd;
    EXPECT_EQ(::chdir(m_dir.file("TAVAgent/bin").c_str()), 0);
  }
  ~SoftwareTree() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  }
  SoftwareTree(const SoftwareTree&) = delete;
  SoftwareTree& operator=(const SoftwareTree&) = delete;

  // Copies fixture case name to inst/<name>; its folder with a "/" at the end.
  std::string install(const std::string& name) { return InstallFixture(name, m_dir.file("inst/" + name)); }
  // The full name of a file below the tree's top.
  std::string file(const std::string& rel) const { return m_dir.file(rel); }
  // The content of the agent's output file aproc/shell/<name>.
  std::string shell(const std::string& name) const { return ReadFile(m_dir.file("TAVAgent/aproc/shell/" + name)); }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::string m_old;
};

// Sets the modification time of path; true when set.
inline bool SetModTime(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The install time text a file of modification time 1234567890 gives (UTC).
constexpr time_t kInstallStamp = 1234567890;
constexpr const char* kInstallText = "2009-02-13 23:31:30";
