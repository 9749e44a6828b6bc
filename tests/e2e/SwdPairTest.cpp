// A manager's file placed on the host through the master, end to end: a 1 MiB file of random
// bytes sent in 64 KiB pieces to process id 2, its size asked, installed into a folder that does
// not exist yet and compared with cmp; a discard and a size after the install, a refused name,
// and the file management labor that no request reaches.
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>

#include "SwdPair.h"

namespace {

using e2e::NumberHex;

using SwdPair = e2e::SwdPairBase;

TEST_F(SwdPair, ManagerPlacesAFileInPieces) {
  WriteConfs("", "", "", "FALSE");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();

  struct stat st {};
  ASSERT_EQ(::stat((Home("Orvane") + "aproc/temp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  std::mt19937 random(69);
  std::string content(1 << 20, '\0');
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  content[0] = '\0';
  content[65536] = '\0';
  const std::string source = m_dir.write("source.bin", content);
  const std::string target = m_dir.file("installed/new/folder");

  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < content.size(); at += kPiece) {
    const std::string piece = content.substr(at, kPiece);
    const std::string got =
        Set(*manager, Items(target, "pkg.bin", at == 0 ? 0 : 1, 1) + " 2.5.5.0 192x " + Hex(piece), 30);
    ASSERT_EQ(Field(got, "err"), "0") << got << MasterLog();
    ASSERT_EQ(Result(got), NumberHex(1)) << "piece at " << at << ": " << got;
  }
  std::string got = Set(*manager, Items(target, "pkg.bin", 1, 2));
  EXPECT_EQ(Result(got), NumberHex(1048576)) << got;

  got = Set(*manager, Items(target, "pkg.bin", 1, 3), 30);
  EXPECT_EQ(Field(got, "err"), "0") << got;
  EXPECT_EQ(Result(got), NumberHex(1)) << got << MasterLog();
  const std::string cmp = "cmp '" + source + "' '" + target + "/pkg.bin'";
  EXPECT_EQ(std::system(cmp.c_str()), 0);
  for (const std::string& dir : {m_dir.file("installed"), m_dir.file("installed/new"), target}) {
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0770u) << dir;
  }

  // Nothing is left to discard or measure.
  got = Set(*manager, Items(target, "pkg.bin", 1, 4));
  EXPECT_EQ(Result(got), NumberHex(0)) << got;
  got = Set(*manager, Items(target, "pkg.bin", 1, 2));
  EXPECT_EQ(Result(got), NumberHex(0)) << got;

  // A name that is no plain name: error status 8 and no file anywhere.
  got = Set(*manager, Items(target, "../x", 0, 1) + " 2.5.5.0 192x 414243");
  EXPECT_EQ(Field(got, "err"), "8") << got;
  EXPECT_EQ(Result(got), "") << got;
  EXPECT_NE(::stat((Home("Orvane") + "aproc/x").c_str(), &st), 0);
  EXPECT_EQ(FolderText(Home("Orvane") + "aproc/temp"), "");

  // The file management labor exists but is not listed: its identifiers are no labor's.
  got = Get(*manager, 2, "2.10.1.0");
  EXPECT_EQ(Field(got, "type"), "5") << got;
  got = Set(*manager, "2.10.1.0 4x " + Hex("directory\x03\x1F~/tmp\x03\x1F~"));
  EXPECT_EQ(Field(got, "err"), "8") << got;
  manager->Finish();
}

}  // namespace
