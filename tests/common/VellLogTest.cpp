// The logger's files: names, line formats, size and date rotation, compression through the
// timed runner, the purge, resuming the newest file of the day, and lost files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "common/CVellLog.h"
#include "common/ProcessFlags.h"
#include "support/ManualClock.h"
#include "LogTree.h"

namespace {

std::unique_ptr<CVellLog> Tool(const char* name = "TOOL", int days = 7) {
  auto log = std::make_unique<CVellLog>(2, name, days);
  log->fSetLogPath("../log/");
  return log;
}

// A line of n characters of text.
std::string Text(int id, size_t n = 100) {
  std::string s = "line" + std::to_string(id) + " ";
  s.resize(n, 'x');
  return s;
}

using Logger = LogTree;

TEST_F(Logger, FirstLineGoesToTheBaseFileOfTheDay) {
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  EXPECT_EQ(log->fLogWrite(2, 42, "unit.cpp", "hello"), 0);
  EXPECT_EQ(log->fLogWrite(3, "UNI", "oops"), 0);
  EXPECT_EQ(Log("20261214_TOOL.log"), "[101112][INFO][unit.cpp][42]hello\n[101112][INFO][UNI]oops\n");
}

TEST_F(Logger, LogDirectoryAndFileNameJoinWithExactlyOneSlash) {
  ScopedManualClock clock(kDec14At101112);
  for (const char* path : {"../log", "../log/", "../log//"}) {
    auto log = Tool();
    log->fSetLogPath(path);
    log->fLogWrite(2, "UNI", path);
    EXPECT_NE(Log("20261214_TOOL.log").find(std::string("[UNI]") + path + "\n"), std::string::npos) << path;
  }
  EXPECT_FALSE(Exists(tmp.file("AG/log20261214_TOOL.log"))) << "the file went beside the directory";
}

struct FormatCase {
  const char* name;
  int mode;
  int level;
  bool code;  // log-code form, else source position
  const char* line;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LineFormat : public LogTree, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(LineFormat, WritesTheLineOfItsLevelAndMode) {
  const FormatCase& c = GetParam();
  ScopedManualClock clock(kDec14At101112 + 3600 * 3 + 60 * 4 + 5);  // 13:15:17
  auto log = Tool();
  log->fSetLogMode(c.mode);
  EXPECT_EQ(c.code ? log->fWrite(c.level, "LAB", "text") : log->fWrite(c.level, 7, "a.cpp", "text"), 1);
  EXPECT_EQ(Log("20261214_TOOL.log"), c.line);
}

const FormatCase kFormats[] = {
    {"NormalWithPosition", 2, 2, false, "[131517][INFO][a.cpp][7]text\n"},
    {"ErrorCarriesInfo", 2, 3, false, "[131517][INFO][a.cpp][7]text\n"},
    {"NormalWithCode", 2, 2, true, "[131517][INFO][LAB]text\n"},
    {"DebugInDebugMode", 1, 1, false, "[131517][DEBUG][a.cpp][7]text\n"},
    {"DebugCodeInDebugMode", 1, 1, true, "[131517][DEBUG][LAB]text\n"},
    {"DebugOutsideDebugModeWritesNothing", 2, 1, false, ""},
    {"DebugInErrorModeWritesNothing", 3, 1, true, ""},
    {"UnknownLevelWritesNothing", 1, 4, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, LineFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Lines whose pieces are unusual, and texts around the size the logger holds on its stack.
struct PiecesCase {
  const char* name;
  bool code;              // the log-code form (with file as the code), else the source position
  int line;
  const char* file;
  size_t textLength;      // 0: a null text
  const char* expectedHead;
};
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }
class LinePieces : public LogTree, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(LinePieces, AreWrittenAsGiven) {
  const PiecesCase& c = GetParam();
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  const std::string text(c.textLength, 'z');
  const char* textArg = c.textLength == 0 ? nullptr : text.c_str();
  EXPECT_EQ(c.code ? log->fWrite(2, c.file, textArg) : log->fWrite(2, c.line, c.file, textArg), 1);
  EXPECT_EQ(Log("20261214_TOOL.log"), c.expectedHead + text + "\n");
}

// "[101112][INFO][a.cpp][7]" is 24 characters: with the newline, a text of 4071 makes a line
// of exactly 4096.
const PiecesCase kPieces[] = {
    {"NegativeLine", false, -5, "a.cpp", 4, "[101112][INFO][a.cpp][-5]"},
    {"ZeroLine", false, 0, "a.cpp", 4, "[101112][INFO][a.cpp][0]"},
    {"LargestLine", false, 2147483647, "a.cpp", 4, "[101112][INFO][a.cpp][2147483647]"},
    {"SmallestLine", false, -2147483647 - 1, "a.cpp", 4, "[101112][INFO][a.cpp][-2147483648]"},
    {"NullFileAndText", false, 7, nullptr, 0, "[101112][INFO][][7]"},
    {"NullCode", true, 0, nullptr, 3, "[101112][INFO][]"},
    {"LineOneShortOfTheStackSize", false, 7, "a.cpp", 4070, "[101112][INFO][a.cpp][7]"},
    {"LineOfExactlyTheStackSize", false, 7, "a.cpp", 4071, "[101112][INFO][a.cpp][7]"},
    {"LineOneOverTheStackSize", false, 7, "a.cpp", 4072, "[101112][INFO][a.cpp][7]"},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinePieces, ::testing::ValuesIn(kPieces),
                         [](const ::testing::TestParamInfo<PiecesCase>& i) { return std::string(i.param.name); });

TEST_F(Logger, SettersTakeValidValuesAndFallBackOnOthers) {
  CVellLog log(7, "TOOL", -3);
  EXPECT_EQ(log.fGetLogMode(), 2);
  EXPECT_EQ(log.fSetLogMode(1), 1);
  EXPECT_EQ(log.fGetLogMode(), 1);
  EXPECT_EQ(log.fSetLogMode(0), 0);
  EXPECT_EQ(log.fGetLogMode(), 2);
  EXPECT_EQ(log.fSetValidDay(-1), 0);
  EXPECT_EQ(log.fSetValidDay(0), 1);
  EXPECT_EQ(log.fSetLogSize(-5, 1), 0);
  EXPECT_EQ(log.fSetLogSize(3, 1), 1);
  EXPECT_EQ(log.fSetLogSize(3, 9), 1);
  EXPECT_EQ(log.fSetThreadChk(2), 1);
  EXPECT_EQ(log.fSetThreadChk(0), 0);
  EXPECT_EQ(log.fSetLogCompress(5), 1);
  EXPECT_EQ(log.fSetLogCompress(-1), 0);
  EXPECT_EQ(log.fSetLogPath("../log/"), 1);
  EXPECT_EQ(log.fGetMessageQueue(), nullptr);
}

TEST_F(Logger, DayTimeForms) {
  ScopedManualClock clock(kDec14At101112);
  CVellLog log(2, "TOOL", 7);
  char out[16];
  EXPECT_EQ(log.fGetDayTime(0, out, 1), kDec14At101112);
  EXPECT_STREQ(out, "20261214");
  EXPECT_EQ(log.fGetDayTime(kDec14At235958, out, 2), kDec14At235958);
  EXPECT_STREQ(out, "235958");
  EXPECT_EQ(log.fGetThreadDayTime(kDec14At235958, out, 3), kDec14At235958);
  EXPECT_STREQ(out, "20261214-235958");
  EXPECT_EQ(log.fGetThreadDayTime(-1, out, 1), kDec14At101112);
}

// The line that finds the file full goes to the next numbered file: no line is lost, and each
// full file is handed to the compressor through the timed runner with separate arguments.
TEST_F(Logger, SizeRotationNumbersFilesAndKeepsEveryLine) {
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  log->fSetLogSize(1, 2);  // 1024 bytes; a line is 126 bytes
  std::string all;
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(log->fWrite(2, 1, "t.cpp", Text(i).c_str()), 1);
    all += "[101112][INFO][t.cpp][1]" + Text(i) + "\n";
  }
  const char* files[] = {"20261214_TOOL.log", "20261214_TOOL_1.log", "20261214_TOOL_2.log", "20261214_TOOL_3.log"};
  std::string joined;
  for (const char* f : files) joined += Log(f);
  EXPECT_EQ(joined, all);
  EXPECT_EQ(Lines(Log("20261214_TOOL.log")).size(), 9u);  // the 9th line starts at 1008 bytes
  EXPECT_EQ(Lines(Log("20261214_TOOL_1.log")).front(), "[101112][INFO][t.cpp][1]" + Text(9));
  EXPECT_FALSE(HasLog("20261214_TOOL_4.log"));

  if (access("/usr/bin/gzip", X_OK) != 0 && access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no compressor on this host";
  ASSERT_TRUE(WaitForRunto(3));
  std::vector<std::string> calls = RuntoCalls();
  std::sort(calls.begin(), calls.end());
  ASSERT_EQ(calls.size(), 3u);
  const char* full[] = {"20261214_TOOL.log", "20261214_TOOL_1.log", "20261214_TOOL_2.log"};
  for (size_t i = 0; i < 3; ++i) {
    std::istringstream words(calls[i]);
    std::string limit, compressor, file, extra;
    words >> limit >> compressor >> file;
    EXPECT_EQ(limit, "60");
    const std::string tool = compressor.substr(compressor.rfind('/') + 1);
    EXPECT_TRUE(compressor[0] == '/' && (tool == "gzip" || tool == "compress")) << compressor;
    EXPECT_EQ(file, std::string("../log/") + full[i]);
    EXPECT_FALSE(words >> extra);
  }
  // The runner runs detached: no child is left for the logger's process to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

struct SizeCase {
  const char* name;
  int size;
  int unit;
  int lines;  // of 126 bytes
  bool rotated;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class SizeUnits : public LogTree, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeUnits, RotateAtTheirSize) {
  const SizeCase& c = GetParam();
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  log->fSetLogSize(c.size, c.unit);
  for (int i = 0; i < c.lines; ++i) log->fWrite(2, 1, "t.cpp", Text(i).c_str());
  EXPECT_EQ(HasLog("20261214_TOOL_1.log"), c.rotated);
}

const SizeCase kSizes[] = {
    {"KilobytesRotate", 1, 2, 10, true},       {"MegabytesHoldMore", 1, 1, 100, false},
    {"DefaultIs10240Bytes", -1, 1, 81, false}, {"DefaultRotatesPast10240Bytes", -1, 1, 83, true},
    {"OtherUnitTurnsRotationOff", 1, 3, 100, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, SizeUnits, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// At midnight the next line opens the new day's base file; the last file of the old day is
// compressed only when compression is on, while size rotations always compress.
class DateChange : public LogTree, public ::testing::WithParamInterface<bool> {};

TEST_P(DateChange, OpensTheNewDaysFileAndCompressesTheOldOneWhenAsked) {
  const bool compress = GetParam();
  if (access("/usr/bin/gzip", X_OK) != 0 && access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no compressor on this host";
  ScopedManualClock clock(kDec14At235958);
  auto log = Tool();
  log->fSetLogCompress(compress ? 1 : 0);
  log->fSetLogSize(1, 2);
  for (int i = 0; i < 10; ++i) log->fWrite(2, 1, "t.cpp", Text(i).c_str());  // rotates once, on the 14th
  ASSERT_TRUE(HasLog("20261214_TOOL_1.log"));
  clock.clock.advance(3);  // 00:00:01 on the 15th
  for (int i = 10; i < 20; ++i) log->fWrite(2, 1, "t.cpp", Text(i).c_str());  // rotates once more
  EXPECT_EQ(Lines(Log("20261215_TOOL.log")).front(), "[000001][INFO][t.cpp][1]" + Text(10));
  EXPECT_TRUE(HasLog("20261215_TOOL_1.log"));  // the count starts again on a new day
  EXPECT_FALSE(HasLog("20261214_TOOL_2.log"));

  std::vector<std::string> expected = {"../log/20261214_TOOL.log", "../log/20261215_TOOL.log"};
  if (compress) expected.push_back("../log/20261214_TOOL_1.log");
  ASSERT_TRUE(WaitForRunto(expected.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a call too many would show now
  std::vector<std::string> files;
  for (const std::string& c : RuntoCalls()) files.push_back(c.substr(c.rfind(' ') + 1));
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}
INSTANTIATE_TEST_SUITE_P(Compression, DateChange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "On" : "Off"; });

// A full file really compressed by the shipped runner: the result passes gzip -t.
TEST_F(Logger, ShippedRunnerCompressesAFullFile) {
  if (access("/usr/bin/gzip", X_OK) != 0 && access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "gzip is not installed";
  if (access("/usr/sbin/compress", X_OK) == 0 || access("/usr/bin/compress", X_OK) == 0 ||
      access("/bin/compress", X_OK) == 0 || access("/sbin/compress", X_OK) == 0) {
    GTEST_SKIP() << "compress comes before gzip on this host";
  }
  Script("utils/ETC/Runto", ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/ETC/Runto"));
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  log->fSetLogSize(1, 2);
  for (int i = 0; i < 10; ++i) log->fWrite(2, 1, "t.cpp", Text(i).c_str());
  const std::string gz = tmp.file("AG/log/20261214_TOOL.log.gz");
  ASSERT_TRUE(WaitUntil([&] { return Exists(gz) && !HasLog("20261214_TOOL.log"); }));
  EXPECT_EQ(std::system(("gzip -t '" + gz + "'").c_str()), 0);
  EXPECT_EQ(Lines(Log("20261214_TOOL_1.log")).size(), 1u);
}

// With 7 days to keep on 14 December, files dated before the 7th go; the day after, the 7th's.
TEST_F(Logger, PurgeDeletesOldLogFilesOnly) {
  const char* gone[] = {"20261206_TOOL.log.gz", "20261206_TOOL.log", "20261130_X.log.Z", "19991231_OLD.log"};
  const char* kept[] = {"core", "TOOL.log", "20261201.txt", "20261201_TOOL.log.bak", "x.log", "abcdefgh_TOOL.log"};
  for (const char* f : gone) tmp.write(std::string("AG/log/") + f, "old\n");
  for (const char* f : kept) tmp.write(std::string("AG/log/") + f, "keep\n");
  tmp.write("AG/log/20261207_TOOL_3.log", "keep\n");
  ScopedManualClock clock(kDec14At235958);
  auto log = Tool("TOOL", 7);
  log->fWrite(2, "UNI", "first");
  for (const char* f : gone) EXPECT_FALSE(HasLog(f)) << f;
  for (const char* f : kept) EXPECT_TRUE(HasLog(f)) << f;
  EXPECT_TRUE(HasLog("20261207_TOOL_3.log"));
  clock.clock.advance(3);
  log->fWrite(2, "UNI", "next day");
  EXPECT_FALSE(HasLog("20261207_TOOL_3.log"));
  EXPECT_TRUE(HasLog("20261214_TOOL.log"));
  EXPECT_TRUE(HasLog("20261215_TOOL.log"));
}

// A file an operator removed or renamed is replaced at the first line of the next second; in
// the second it went, lines still go to the file the logger holds open (it does not look at
// the disk for every line).
struct LostCase {
  const char* name;
  const char* movedTo;  // null: the file is removed
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }
class LostFile : public LogTree, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostFile, IsReplacedWithinASecond) {
  const LostCase& c = GetParam();
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  ASSERT_EQ(log->fWrite(2, "UNI", "one"), 1);
  const std::string path = tmp.file("AG/log/20261214_TOOL.log");
  if (c.movedTo != nullptr) {
    ASSERT_EQ(::rename(path.c_str(), tmp.file(std::string("AG/log/") + c.movedTo).c_str()), 0);
  } else {
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  EXPECT_EQ(log->fWrite(2, "UNI", "two"), 1);
  EXPECT_FALSE(HasLog("20261214_TOOL.log"));
  clock.clock.advance(1);
  EXPECT_EQ(log->fWrite(2, "UNI", "three"), 1);
  EXPECT_EQ(Log("20261214_TOOL.log"), "[101113][INFO][UNI]three\n");
  if (c.movedTo != nullptr) {
    EXPECT_EQ(Log(c.movedTo), "[101112][INFO][UNI]one\n[101112][INFO][UNI]two\n");
  }
}

const LostCase kLost[] = {{"Removed", nullptr}, {"Renamed", "kept.log"}};
INSTANTIATE_TEST_SUITE_P(Cases, LostFile, ::testing::ValuesIn(kLost),
                         [](const ::testing::TestParamInfo<LostCase>& i) { return std::string(i.param.name); });

// The logger counts its file's size itself; bytes another writer appended are counted from
// the next second's look at the disk, so the rotation still comes at the size on disk.
TEST_F(Logger, SizeOnDiskIsCountedOnceASecond) {
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  log->fSetLogSize(1, 2);  // 1024 bytes; a line is 126 bytes
  ASSERT_EQ(log->fWrite(2, 1, "t.cpp", Text(0).c_str()), 1);
  {
    std::ofstream other(tmp.file("AG/log/20261214_TOOL.log"), std::ios::app);
    other << std::string(899, 'o') << '\n';  // 1026 bytes on disk now
  }
  ASSERT_EQ(log->fWrite(2, 1, "t.cpp", Text(1).c_str()), 1);  // same second: counted 126 bytes
  EXPECT_FALSE(HasLog("20261214_TOOL_1.log"));
  clock.clock.advance(1);
  ASSERT_EQ(log->fWrite(2, 1, "t.cpp", Text(2).c_str()), 1);
  EXPECT_EQ(Log("20261214_TOOL_1.log"), "[101113][INFO][t.cpp][1]" + Text(2) + "\n");
}

TEST_F(Logger, UnopenableFileIsToldAndTriedAgainOnceItCanBeMade) {
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  log->fSetLogPath("../later/");
  testing::internal::CaptureStderr();
  EXPECT_EQ(log->fWrite(2, "UNI", "lost"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "../later/20261214_TOOL.log log file open failed : No such file or directory\n");
  tmp.write("AG/later/.keep", "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(log->fWrite(2, "UNI", "kept"), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(tmp.file("AG/later/20261214_TOOL.log")), "[101112][INFO][UNI]kept\n");
}

TEST_F(Logger, PrintModeEchoesLinesToStandardError) {
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool();
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  log->fWrite(2, "UNI", "shown");
  log->fWrite(1, "UNI", "debug line, not in debug mode");
  std::string err = testing::internal::GetCapturedStderr();
  g_nPrint = 0;
  EXPECT_EQ(err, "[101112][INFO][UNI]shown\n");
}

TEST_F(Logger, LongNameAndTextAreCutNotOverrun) {
  ScopedManualClock clock(kDec14At101112);
  CVellLog log(2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 7);
  log.fSetLogPath("../log/");
  const std::string big(10000, 'y');
  EXPECT_EQ(log.fWrite(2, "UNI", big.c_str()), 1);
  EXPECT_EQ(Log("20261214_ABCDEFGHIJKLMNO.log"), "[101112][INFO][UNI]" + big + "\n");
}

// An agent's first open adopts the newest file of the day that the outside script names, if
// the name is a bare file name holding the date; anything else falls back to the base file.
struct RecentCase {
  const char* name;
  const char* answer;  // null: the script writes no result file
  const char* file;    // the file the first line goes to
};
void PrintTo(const RecentCase& c, std::ostream* os) { *os << c.name; }
class RecentFile : public LogTree, public ::testing::WithParamInterface<RecentCase> {};

TEST_P(RecentFile, FirstOpenOfAnAgentResumesOnlyAQualifyingName) {
  const RecentCase& c = GetParam();
  Script("utils/INSTALL/recentlogfile.sh", "#!/bin/sh\necho \"$*\" > '" + tmp.file("recent.arg") + "'\n" +
                                               (c.answer != nullptr ? "cat '" + tmp.file("answer") +
                                                                          "' > ../aproc/shell/recentlogfile.dat\n"
                                                                    : std::string()));
  if (c.answer != nullptr) tmp.write("answer", c.answer);
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool("TAVAGENT");
  log->fWrite(2, "UNI", "resumed");
  EXPECT_EQ(ReadFile(tmp.file("recent.arg")), "20261214\n");
  EXPECT_EQ(Log(c.file), "[101112][INFO][UNI]resumed\n");
}

const RecentCase kRecent[] = {
    {"NewestFileOfTheDay", "20261214_TAVAGENT_2.log\n", "20261214_TAVAGENT_2.log"},
    {"NameWithoutLineEnd", "20261214_TAVAGENT_2.log", "20261214_TAVAGENT_2.log"},
    {"ParentPathIsRefused", "../20261214_TAVAGENT.log\n", "20261214_TAVAGENT.log"},
    {"SubPathIsRefused", "x/20261214_TAVAGENT.log\n", "20261214_TAVAGENT.log"},
    {"DotsAreRefused", "..20261214.log\n", "20261214_TAVAGENT.log"},
    {"OtherDayIsRefused", "20261213_TAVAGENT.log\n", "20261214_TAVAGENT.log"},
    {"ShortLineIsRefused", "2026121\n", "20261214_TAVAGENT.log"},
    {"NoResultFile", nullptr, "20261214_TAVAGENT.log"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RecentFile, ::testing::ValuesIn(kRecent),
                         [](const ::testing::TestParamInfo<RecentCase>& i) { return std::string(i.param.name); });

TEST_F(Logger, ProgramsOtherThanAgentsDoNotAskForTheRecentFile) {
  Script("utils/INSTALL/recentlogfile.sh", "#!/bin/sh\ntouch '" + tmp.file("recent.arg") + "'\n");
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool("TOOL");
  log->fWrite(2, "UNI", "x");
  EXPECT_FALSE(Exists(tmp.file("recent.arg")));
  EXPECT_TRUE(HasLog("20261214_TOOL.log"));
}

// The shipped recent-file script names the newest log file of the day.
TEST_F(Logger, ShippedRecentFileScriptNamesTheNewestFile) {
  Script("utils/INSTALL/recentlogfile.sh",
         ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/INSTALL/recentlogfile.sh"));
  tmp.write("AG/log/20261214_TAVAGENT.log", "a\n");
  tmp.write("AG/log/20261214_TAVAGENT_1.log", "b\n");
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, tmp.file("AG/log/20261214_TAVAGENT.log").c_str(), old, 0);
  ScopedManualClock clock(kDec14At101112);
  auto log = Tool("TAVAGENT");
  log->fWrite(2, "UNI", "c");
  EXPECT_EQ(Log("20261214_TAVAGENT_1.log"), "b\n[101112][INFO][UNI]c\n");
}

}  // namespace
