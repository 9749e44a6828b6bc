// Configuration files: the line format, lookups and changes, the rewrite with its backup,
// modes and failures, refresh and the stale lock.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "common/CVellLog.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// How lines are read: one file per row, with the lookups that must (or must not) find a value.
TEST(ConfManager, LineFormat) {
  const std::string longValue(600, 'v');
  struct Lookup {
    const char* key;
    const char* value;  // null: not found
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<Lookup> lookups;
  } cases[] = {
      {"blanks around = belong to key and value", "KEY = value\n", {{"KEY ", " value"}, {"KEY", nullptr}}},
      {"last line without newline", "PORT=8080", {{"PORT", "8080"}}},
      {"last line with newline", "PORT=8080\n", {{"PORT", "8080"}}},
      {"run of = is skipped", "KEY==v\n", {{"KEY", "v"}}},
      {"= inside the value stays", "KEY=a=b\n", {{"KEY", "a=b"}}},
      {"empty key", "=v\n", {{"", "v"}}},
      {"blanks then # is a comment", "  # x=1\n", {{"# x", nullptr}, {"  # x", nullptr}}},
      {"tab then # is a setting", "\t# y=2\n", {{"\t# y", "2"}}},
      {"first of two lines wins", "A=1\nA=2\n", {{"A", "1"}}},
      {"empty value at end of file", "KEY=", {{"KEY", ""}}},
      {"empty value with newline", "KEY=\n", {{"KEY", ""}}},
      {"carriage return stays", "V=x\r\n", {{"V", "x\r"}}},
      {"leading blanks are skipped", "   LEAD=1\n", {{"LEAD", "1"}, {"   LEAD", nullptr}}},
      {"case matters", "Key=1\n", {{"KEY", nullptr}, {"Key", "1"}}},
      {"lines without = are no settings", "[Section]\nfree text\n\nX=1\n", {{"X", "1"}, {"free text", nullptr}}},
      {"a long line is read whole", "LONG=" + longValue + "\nNEXT=1\n", {{"LONG", longValue.c_str()}, {"NEXT", "1"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.write("t.conf", c.content);
    CConfManager conf;
    ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1) << c.name;
    for (const auto& l : c.lookups) {
      const char* got = conf.fGetOpt(l.key);
      if (l.value == nullptr) {
        EXPECT_EQ(got, nullptr) << c.name << ": " << l.key;
      } else {
        ASSERT_NE(got, nullptr) << c.name << ": " << l.key;
        EXPECT_STREQ(got, l.value) << c.name << ": " << l.key;
      }
    }
    EXPECT_FALSE(Exists(path + "_lock")) << c.name;
  }
}

TEST(ConfManager, SectionModeLoadsOnlyTheFirstSectionWhenItIsOurs) {
  TempDir dir;
  std::string path = dir.write("s.conf", "# head\n[Main]\nA=1\n# c\nB=2\n[Other]\nC=3\n");
  CConfManager mine, other;
  ASSERT_EQ(mine.fFileInfoSet(path.c_str(), "Main"), 1);
  EXPECT_STREQ(mine.fGetOpt("A"), "1");
  EXPECT_STREQ(mine.fGetOpt("B"), "2");
  EXPECT_EQ(mine.fGetOpt("C"), nullptr);
  ASSERT_EQ(other.fFileInfoSet(path.c_str(), "Other"), 1);  // only the first header counts
  EXPECT_EQ(other.fGetOpt("C"), nullptr);
  std::string plain = dir.write("p.conf", "X=1\n[Main]\nA=1\n");
  ASSERT_EQ(mine.fFileInfoSet(plain.c_str(), "Main"), 1);  // a line before the header ends it
  EXPECT_EQ(mine.fGetOpt("A"), nullptr);
}

TEST(ConfManager, SectionModeRewriteKeepsOtherLinesAndAddsInsideTheSection) {
  TempDir dir;
  std::string path = dir.write("s.conf", "[Main]\nA=1\n[Other]\nC=3\n");
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), "Main"), 1);
  ASSERT_EQ(conf.fUpdateOpt("A", "9"), 1);
  conf.fAddOpt("N", "new");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "[Main]\nA=9\nN=new\n[Other]\nC=3\n");

  CConfManager other;
  ASSERT_EQ(other.fFileInfoSet(path.c_str(), "Other"), 1);
  other.fAddOpt("Z", "1");
  ASSERT_EQ(other.fFileWrite(), 1);
  CConfManager reread;
  ASSERT_EQ(reread.fFileInfoSet(path.c_str(), "Other"), 1);
  EXPECT_STREQ(reread.fGetOpt("Z"), "1");
  EXPECT_NE(ReadFile(path).find("[Main]\nA=9\nN=new\n[Other]\nC=3\n"), std::string::npos);
}

TEST(ConfManager, OptionChanges) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  EXPECT_EQ(conf.fAddOpt(nullptr, "x"), 0);
  EXPECT_EQ(conf.fAddOpt("B", "2"), 1);
  EXPECT_EQ(conf.fAddOpt("C", nullptr), 2);
  EXPECT_STREQ(conf.fGetOpt("C"), "");
  EXPECT_EQ(conf.fUpdateOpt("A", "10"), 1);
  EXPECT_EQ(conf.fUpdateOpt("B", "20"), 1);
  EXPECT_EQ(conf.fUpdateOpt("Z", "1"), 0);
  EXPECT_STREQ(conf.fGetOpt("A"), "10");
  EXPECT_STREQ(conf.fGetOpt("B"), "20");
  EXPECT_EQ(conf.fDeleteOpt("B"), 1);
  EXPECT_EQ(conf.fGetOpt("B"), nullptr);
  EXPECT_EQ(conf.fDeleteOpt("B"), 0);
  EXPECT_EQ(conf.fGetOpt(nullptr), nullptr);
  EXPECT_STREQ(ReadFile(path).c_str(), "A=1\n");  // nothing written yet
  EXPECT_EQ(conf.fRemoveBuffer(), 1);
  EXPECT_EQ(conf.fGetOpt("A"), nullptr);
}

TEST(ConfManager, RewriteCopiesKeptLinesAndWritesCurrentValues) {
  TempDir dir;
  const std::string longComment = "# " + std::string(700, 'c');
  const std::string longValue(600, 'v');
  std::string path = dir.write("t.conf", "  # kept comment\nA=1\nfree text line\n  B=2\nA=2\n" + longComment +
                                             "\nLONG=" + longValue + "\nEMPTY=");
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "  # kept comment\nA=1\nfree text line\nB=2\nA=1\n" + longComment + "\nLONG=" +
                                longValue + "\nEMPTY=\n");
}

TEST(ConfManager, DeletedKeyLeavesEveryLineOfItAndAddedKeyIsAppended) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n# note\nB=2\nA=3\n# last line without newline");
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  ASSERT_EQ(conf.fDeleteOpt("A"), 1);
  conf.fAddOpt("B", "second");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "# note\nB=2\n# last line without newline\nB=second\n");
  CConfManager reread;
  ASSERT_EQ(reread.fFileInfoSet(path.c_str(), nullptr), 1);
  EXPECT_STREQ(reread.fGetOpt("B"), "2");
  // The written option is a loaded one now: a second rewrite keeps the file as it is.
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "# note\nB=2\n# last line without newline\nB=2\n");
}

TEST(ConfManager, BackupHoldsThePreviousContentAndModesAreKept) {
  TempDir dir;
  std::string path = dir.write("MasterAgent.conf", "MASTER_AGENT_KEY=secret\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  conf.fUpdateOpt("MASTER_AGENT_KEY", "other");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "MASTER_AGENT_KEY=other\n");
  EXPECT_EQ(ReadFile(path + "_b"), "MASTER_AGENT_KEY=secret\n");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ModeOf(path + "_b"), 0640u);
  EXPECT_FALSE(Exists(path + "_lock"));
  EXPECT_FALSE(Exists(path + "_" + std::to_string(getpid())));
  EXPECT_FALSE(Exists(path + ".mv.out"));
  EXPECT_FALSE(Exists(path + "_b.mv.out"));
}

// One key set in the file itself: lines another writer changed since the load stay as that
// writer left them; every line of the key takes the value, or one is appended; the mode stays.
TEST(ConfManager, OneKeySetKeepsEveryOtherLineOfTheFileAsItStands) {
  TempDir dir;
  std::string path = dir.write("MasterAgent.conf", "# master\nMASTER_AGENT_KEY=old\nAUTO_UPDATE_TIME=18000\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  // Another writer, after the load.
  dir.write("MasterAgent.conf", "# master\nMASTER_AGENT_KEY=old\nAUTO_UPDATE_TIME=3600\n  MASTER_AGENT_KEY==older\nX=1");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(conf.fFileSetOpt("MASTER_AGENT_KEY", "new key"), 1);
  EXPECT_EQ(ReadFile(path),
            "# master\nMASTER_AGENT_KEY=new key\nAUTO_UPDATE_TIME=3600\nMASTER_AGENT_KEY=new key\nX=1\n");
  EXPECT_STREQ(conf.fGetOpt("MASTER_AGENT_KEY"), "new key");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(Exists(path + "_lock"));
  ASSERT_EQ(conf.fFileSetOpt("VAGENT_TYPE", "2"), 1);
  EXPECT_EQ(ReadFile(path),
            "# master\nMASTER_AGENT_KEY=new key\nAUTO_UPDATE_TIME=3600\nMASTER_AGENT_KEY=new key\nX=1\nVAGENT_TYPE=2\n");
  EXPECT_STREQ(conf.fGetOpt("VAGENT_TYPE"), "2");
  // No file, no key, or a section: nothing written.
  EXPECT_EQ(conf.fFileSetOpt("", "v"), 0);
  CConfManager missing;
  missing.fFileInfoSet(dir.file("none.conf").c_str(), nullptr);
  EXPECT_EQ(missing.fFileSetOpt("K", "v"), 0);
  EXPECT_FALSE(Exists(dir.file("none.conf")));
  std::string sectioned = dir.write("s.conf", "[A]\nK=1\n");
  CConfManager section;
  ASSERT_EQ(section.fFileInfoSet(sectioned.c_str(), "A"), 1);
  EXPECT_EQ(section.fFileSetOpt("K", "2"), 0);
  EXPECT_EQ(ReadFile(sectioned), "[A]\nK=1\n");
}

TEST(ConfManager, MissingFileIsCreatedFromTheOptionsWithMode0600) {
  TempDir dir;
  std::string path = dir.file("ManagerInfo.conf");
  CConfManager conf;
  EXPECT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 0);
  EXPECT_EQ(conf.fFileInfoSet(nullptr, nullptr), 0);
  EXPECT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 0);
  conf.fAddOpt("MANAGER1_KEY", "k1");
  conf.fAddOpt("MANAGER1_IP", "127.0.0.1");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "MANAGER1_KEY=k1\nMANAGER1_IP=127.0.0.1\n");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(Exists(path + "_b"));
}

TEST(ConfManager, ShellCharactersInThePathAreJustAPath) {
  TempDir dir;
  std::string path = dir.write("my conf; touch pwned $(touch pwned2) `touch pwned3`.conf", "A=1\n");
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  conf.fUpdateOpt("A", "2");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "A=2\n");
  EXPECT_EQ(ReadFile(path + "_b"), "A=1\n");
  for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(Exists(dir.file(f))) << f;
}

TEST(ConfManager, FailedBackupFailsTheRewriteAndKeepsAddedOptions) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  ASSERT_EQ(mkdir((path + "_b").c_str(), 0700), 0);  // the backup can't be written
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  conf.fUpdateOpt("A", "2");
  conf.fAddOpt("NEW", "x");
  EXPECT_EQ(conf.fFileWrite(), 0);
  EXPECT_EQ(ReadFile(path), "A=1\n");
  EXPECT_FALSE(Exists(path + "_lock"));
  EXPECT_FALSE(Exists(path + "_" + std::to_string(getpid())));
  ASSERT_EQ(rmdir((path + "_b").c_str()), 0);
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "A=2\nNEW=x\n");
}

TEST(ConfManager, TemporaryCopyNeverFollowsALink) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  std::string victim = dir.write("victim", "untouched\n");
  ASSERT_EQ(symlink(victim.c_str(), (path + "_" + std::to_string(getpid())).c_str()), 0);
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  conf.fUpdateOpt("A", "2");
  ASSERT_EQ(conf.fFileWrite(), 1);
  EXPECT_EQ(ReadFile(path), "A=2\n");
  EXPECT_EQ(ReadFile(victim), "untouched\n");
}

TEST(ConfManager, RewriteIntoMissingDirectoryFails) {
  TempDir dir;
  CConfManager conf;
  EXPECT_EQ(conf.fFileWrite(), 0);  // no path yet
  EXPECT_EQ(conf.fFileInfoSet(dir.file("no/such.conf").c_str(), nullptr), 0);
  conf.fAddOpt("A", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(conf.fFileWrite(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("conf file lock failed(file write)"), std::string::npos);
}

TEST(ConfManager, RefreshReloadsOnlyWhenTheFileChanged) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  CConfManager reader, writer;
  ASSERT_EQ(reader.fFileInfoSet(path.c_str(), nullptr), 1);
  EXPECT_EQ(reader.fReFresh(), 0);
  reader.fAddOpt("PENDING", "1");
  ASSERT_EQ(writer.fFileInfoSet(path.c_str(), nullptr), 1);
  writer.fUpdateOpt("A", "2");
  ASSERT_EQ(writer.fFileWrite(), 1);  // within the same second as the load
  EXPECT_EQ(reader.fReFresh(), 1);
  EXPECT_STREQ(reader.fGetOpt("A"), "2");
  EXPECT_EQ(reader.fGetOpt("PENDING"), nullptr);  // not yet written: dropped by the reload
  EXPECT_EQ(reader.fReFresh(), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(reader.fReFresh(), 0);
  EXPECT_STREQ(reader.fGetOpt("A"), "2");
}

TEST(ConfManager, LinkAtTheLockNameIsTakenOverLikeAStaleLock) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  std::string victim = dir.write("victim", "untouched");
  ASSERT_EQ(symlink(victim.c_str(), (path + "_lock").c_str()), 0);
  ScopedManualClock clock(5000);
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  EXPECT_EQ(fgClockNow(), 5010);
  EXPECT_EQ(ReadFile(victim), "untouched");
  EXPECT_FALSE(Exists(path + "_lock"));
}

TEST(ConfManager, StaleLockDelaysTenSecondsThenIsTakenOver) {
  TempDir dir;
  std::string path = dir.write("t.conf", "A=1\n");
  dir.write("t.conf_lock", "999999");
  ScopedManualClock clock(5000);
  CConfManager conf;
  ASSERT_EQ(conf.fFileInfoSet(path.c_str(), nullptr), 1);
  EXPECT_EQ(fgClockNow(), 5010);
  EXPECT_STREQ(conf.fGetOpt("A"), "1");
  EXPECT_FALSE(Exists(path + "_lock"));
  conf.fUpdateOpt("A", "2");
  ASSERT_EQ(conf.fFileWrite(), 1);  // no lock left: no wait
  EXPECT_EQ(fgClockNow(), 5010);
}

TEST(ConfManager, RewriteStepsAreLoggedUnderTheLibraryMask) {
  TempDir dir;
  ScopedManualClock clock(1700000000);
  std::string path = dir.write("t.conf", "A=1\n");
  CVellLog log(1, "TAVAgent", 7);
  log.fSetLogPath((dir.path() + "/").c_str());
  CVellLog::fSetLogModeBit("NORMAL:UNI:LIB");
  g_pclVellLog = &log;
  CConfManager conf;
  conf.fFileInfoSet(path.c_str(), nullptr);
  conf.fUpdateOpt("A", "2");
  EXPECT_EQ(conf.fFileWrite(), 1);
  g_pclVellLog = nullptr;
  CVellLog::fSetLogModeBit(nullptr);
  const std::string text = ReadFile(dir.file("20231114_TAVAgent.log"));
  size_t at = 0;
  for (const char* step : {"]fReName start\n", "]fFileWrite pclose1\n", "]fFileWrite pclose2\n", "]fReName end\n"}) {
    at = text.find(step, at);
    EXPECT_NE(at, std::string::npos) << step << " in\n" << text;
  }
}
