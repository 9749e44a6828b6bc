// File monitor rows: new-row values, one row per index, lookups by name, and the type and
// permission texts of a read, checked against stat(1).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "labors/filemon/CFileMonitor.h"
#include "FileMonitorTestUtil.h"
#include "support/TempDir.h"

namespace {

TEST(FileMonitorRow, NewRowsAndLookups) {
  CFileMonitor list;
  EXPECT_EQ(list.fAddFile(5, "/var/log/app.log", 1), 1);
  EXPECT_EQ(list.fAddFile(2, "/var/log/[YYYYMMDD].log", "/backup", 0), 1);
  EXPECT_EQ(list.fAddFile(5, "/other", 0), 0);
  EXPECT_EQ(list.fGetFileCount(), 2);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 100);
  const _ST_FILEMON_INFO* row = list.fGetNode(5);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->m_chIsFile, 0);
  EXPECT_EQ(row->m_nFileSize, 0);
  EXPECT_STREQ(row->m_strFileType, "-");
  EXPECT_STREQ(row->m_strMode, "---------");
  EXPECT_STREQ(row->m_strMD5Value, "-");
  EXPECT_STREQ(row->m_strRealFileName, "");
  EXPECT_STREQ(row->m_strBackupPath, "");
  EXPECT_STREQ(list.fGetNode(2)->m_strBackupPath, "/backup");
  EXPECT_EQ(list.fGetHeadNode()->m_nIndex, 2);
  EXPECT_EQ(list.fGetIndex("/var/log/app.log"), 5);
  EXPECT_EQ(list.fGetIndex("/var/log/app"), -1);
  EXPECT_STREQ(list.fGetFileName(2), "/var/log/[YYYYMMDD].log");
  EXPECT_EQ(list.fGetFileName(3), nullptr);
  const std::string longName(600, 'a');
  EXPECT_EQ(list.fAddFile(9, longName.c_str(), 0), 1);
  EXPECT_EQ(std::string(list.fGetFileName(9)).size(), 511u);
  EXPECT_EQ(list.fDelFile(5), 1);
  EXPECT_EQ(list.fDelFile(5), 0);
  EXPECT_EQ(list.fClearFile(), 2);
}

TEST(FileMonitorRow, ModeStrings) {
  struct Case {
    mode_t mode;
    const char* text;
  };
  const Case cases[] = {
      {0644, "rw-r--r--"}, {0755, "rwxr-xr-x"}, {04755, "rwsr-xr-x"}, {04644, "rw-r--r--"},
      {02755, "rwxr-sr-x"}, {02745, "rwxr--r-x"}, {01777, "rwxrwxrwt"}, {01776, "rwxrwxrwT"},
      {0, "---------"},     {07777, "rwsrwsrwt"},
  };
  for (const Case& c : cases) {
    char out[10];
    fgFileMonModeString(c.mode, out);
    EXPECT_STREQ(out, c.text) << std::oct << c.mode;
  }
}

// What stat(1) prints for the row's items size, links, type, times and permissions.
std::string RowAsStat(const _ST_FILEMON_INFO& row) {
  struct TypeName {
    const char* ours;
    const char* stat;
  };
  const TypeName names[] = {{"REGULAR", "regular file"},   {"DIRECTORY", "directory"},
                            {"LINK", "symbolic link"},     {"CHARACTER", "character special file"},
                            {"BLOCK", "block special file"}};
  std::string type = "other";
  for (const TypeName& n : names) {
    if (std::string(row.m_strFileType) == n.ours) type = n.stat;
  }
  char text[512];
  std::snprintf(text, sizeof(text), "%u %d %s %d %d %d %d %d %s", static_cast<unsigned>(row.m_nFileSize),
                row.m_nLnkCnt, type.c_str(), row.m_nModifyTime, row.m_nAccessTime, row.m_nChangeTime, row.m_nUserID,
                row.m_nGrpID, row.m_strMode);
  return text;
}

TEST(FileMonitorRow, AttributesAgreeWithStat) {
  TempDir dir;
  const std::string file = dir.write("data.txt", "hello world\n");
  ASSERT_EQ(chmod(file.c_str(), 02750), 0);
  ASSERT_EQ(link(file.c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(symlink("data.txt", dir.file("soft").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("sub").c_str(), 01777), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string& path : {file, dir.file("soft"), dir.file("sub"), dir.file("fifo"), std::string("/dev/null")}) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    _ST_FILEMON_INFO row{};
    fgFileMonSetAttributes(st, &row);
    EXPECT_EQ(row.m_chIsFile, 1);
    const std::string expected = RunCommand("stat -c '%s %h %F %Y %X %Z %u %g %A' '" + path + "'");
    std::string ours = RowAsStat(row);
    // stat(1) puts the type letter first; a FIFO is "fifo" there and "-" here.
    std::string statText = expected;
    const size_t modeAt = statText.rfind(' ');
    statText.erase(modeAt + 1, 1);
    if (std::string(row.m_strFileType) == "-") {
      EXPECT_NE(statText.find("fifo"), std::string::npos);
      statText.replace(statText.find("fifo"), 4, "other");
    }
    EXPECT_EQ(ours, statText) << path;
  }
  _ST_FILEMON_INFO row{};
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  fgFileMonSetAttributes(st, &row);
  fgFileMonClearAttributes(&row);
  EXPECT_EQ(row.m_chIsFile, 0);
  EXPECT_STREQ(row.m_strFileType, "-");
  EXPECT_STREQ(row.m_strMode, "---------");
  EXPECT_EQ(row.m_nLnkCnt, 0);
}

}  // namespace
