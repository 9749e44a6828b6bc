// A manager's file through the master with the temporary folder on a file system of its own (a
// tmpfs, in a mount namespace of the test): the install crosses file systems and arrives whole,
// and a link or another user's file planted at the temporary name is refused, the file behind
// it untouched. Runs under the namespace runner.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "SwdPair.h"

namespace {

using e2e::NumberHex;

class SwdNsPair : public e2e::SwdPairBase {
 protected:
  void SetUp() override {
    SwdPairBase::SetUp();
    if (IsSkipped()) return;
    m_temp = m_dir.file("shared-tmp");
    ASSERT_EQ(::mkdir(m_temp.c_str(), 0755), 0);
    // A folder every user may write to, as a system's temporary folder is.
    ASSERT_EQ(::mount("tmpfs", m_temp.c_str(), "tmpfs", 0, "mode=1777,size=16m"), 0) << "tmpfs not mounted";
    m_mounted = true;
  }
  void TearDown() override {
    SwdPairBase::TearDown();
    if (m_mounted) ::umount2(m_temp.c_str(), MNT_DETACH);
  }
  static dev_t Device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
  }

  std::string m_temp;
  bool m_mounted = false;
};

TEST_F(SwdNsPair, InstallCrossesFileSystemsAndPlantedFilesAreRefused) {
  WriteConfs("SWD_TEMP_PATH=" + m_temp + "/\n", "", "", "FALSE");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();
  const std::string target = m_dir.file("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_NE(Device(m_temp), Device(target));

  std::mt19937 random(6969);
  std::string content(256 * 1024, '\0');
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  const std::string source = m_dir.write("source.bin", content);
  for (size_t at = 0; at < content.size(); at += 65536) {
    const std::string got = Set(*manager, Items(target, "pkg.bin", at == 0 ? 0 : 1, 1) + " 2.5.5.0 192x " +
                                              Hex(content.substr(at, 65536)), 30);
    ASSERT_EQ(Result(got), NumberHex(1)) << got << MasterLog();
  }
  EXPECT_EQ(ReadFile(m_temp + "/pkg.bin"), content);
  std::string got = Set(*manager, Items(target, "pkg.bin", 1, 3), 30);
  EXPECT_EQ(Result(got), NumberHex(1)) << got << MasterLog();
  EXPECT_EQ(std::system(("cmp '" + source + "' '" + target + "/pkg.bin'").c_str()), 0);
  EXPECT_EQ(::access((m_temp + "/pkg.bin").c_str(), F_OK), -1);
  EXPECT_EQ(FolderText(target), content);  // no copy left beside the target

  // Planted at the temporary name: a link to a file of the host, and a file of another user.
  const std::string victim = m_dir.write("victim", "precious");
  ASSERT_EQ(::symlink(victim.c_str(), (m_temp + "/link.bin").c_str()), 0);
  const std::string theirs = m_temp + "/theirs.bin";
  m_dir.write("shared-tmp/theirs.bin", "their bytes");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  for (const std::string name : {"link.bin", "theirs.bin"}) {
    for (int start : {0, 1}) {
      got = Set(*manager, Items(target, name, start, 1) + " 2.5.5.0 192x " + Hex("manager bytes"));
      EXPECT_EQ(Field(got, "err"), "0") << got;
      EXPECT_EQ(Result(got), NumberHex(0)) << name << " " << got;
    }
    got = Set(*manager, Items(target, name, 1, 3));
    EXPECT_EQ(Result(got), NumberHex(0)) << name << " " << got;
    EXPECT_EQ(::access((target + "/" + name).c_str(), F_OK), -1) << name;
  }
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(theirs), "their bytes");
  struct stat st {};
  ASSERT_EQ(::lstat((m_temp + "/link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  manager->Finish();
}

}  // namespace
