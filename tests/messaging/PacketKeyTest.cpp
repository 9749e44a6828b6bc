// Loading the key-derivation constant from its file: the accepted form, and every refusal
// (content, mode, owner, file kind), without the constant ever reaching the error text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ProtectionTestUtil.h"
#include "messaging/crypt/CPacketKey.h"
#include "support/TempDir.h"

using namespace orvtest;

namespace {

constexpr unsigned int kTime = 1700000000;

std::string DerivedHex() {
  unsigned char key[32];
  if (fgPacketKeyDerive(kTime, key) != 1) return "";
  return Hex(std::string(reinterpret_cast<const char*>(key), sizeof key));
}

class PacketKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fgPacketKeySet(TestKeyConst());
    expected = DerivedHex();
    fgPacketKeyClear();
  }
  void TearDown() override { fgPacketKeyClear(); }

  // Writes the key file with a mode; returns its path.
  std::string KeyFile(const std::string& content, mode_t mode = 0600) {
    std::string f = dir.write("packet.key", content);
    ::chmod(f.c_str(), mode);
    return f;
  }

  TempDir dir;
  std::string expected;
  char err[256] = {0};
};

}  // namespace

TEST_F(PacketKeyFile, AcceptedForms) {
  const char* forms[] = {"3a915c07e248bd16", "3a915c07e248bd16\n", "3A915C07E248BD16\r\n", "  3a915c07e248bd16 \n\n"};
  for (const char* form : forms) {
    EXPECT_EQ(fgPacketKeyLoad(KeyFile(form).c_str(), err, sizeof err), 1) << form << ": " << err;
    EXPECT_EQ(fgPacketKeyLoaded(), 1);
    EXPECT_EQ(DerivedHex(), expected) << form;
  }
  EXPECT_EQ(fgPacketKeyLoad(KeyFile("3a915c07e248bd16", 0400).c_str(), err, sizeof err), 1) << err;
}

TEST_F(PacketKeyFile, RefusedContentAndModes) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
  } cases[] = {
      {"15 digits", "3a915c07e248bd1", 0600},
      {"17 digits", "3a915c07e248bd161", 0600},
      {"not hexadecimal", "3a915c07e248bd1g", 0600},
      {"split in two", "3a915c07 e248bd16", 0600},
      {"empty", "", 0600},
      {"long file", std::string(200, '0'), 0600},
      {"readable by group", "3a915c07e248bd16", 0640},
      {"readable by others", "3a915c07e248bd16", 0604},
      {"writable by others", "3a915c07e248bd16", 0602},
  };
  for (const Case& c : cases) {
    fgPacketKeySet(TestKeyConst());  // a refused file also drops what was held
    err[0] = '\0';
    EXPECT_EQ(fgPacketKeyLoad(KeyFile(c.content, c.mode).c_str(), err, sizeof err), -1) << c.name;
    EXPECT_EQ(fgPacketKeyLoaded(), 0) << c.name;
    EXPECT_EQ(std::strncmp(err, "[-1] ", 5), 0) << c.name << ": " << err;
    EXPECT_EQ(std::string(err).find("3a915c07"), std::string::npos) << c.name;
  }
}

TEST_F(PacketKeyFile, RefusedFileKinds) {
  std::string target = KeyFile("3a915c07e248bd16");
  std::string link = dir.file("link.key");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(fgPacketKeyLoad(link.c_str(), err, sizeof err), -1);
  EXPECT_EQ(fgPacketKeyLoaded(), 0);

  EXPECT_EQ(fgPacketKeyLoad(dir.path().c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "[-1] packet key file is not a regular file");

  EXPECT_EQ(fgPacketKeyLoad(dir.file("missing.key").c_str(), err, sizeof err), -1);
  EXPECT_EQ(std::string(err).rfind("[2] ", 0), 0u) << err;
}

TEST_F(PacketKeyFile, RefusedWhenOwnedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  std::string f = KeyFile("3a915c07e248bd16");
  ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
  EXPECT_EQ(fgPacketKeyLoad(f.c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "[-1] packet key file is not owned by the agent's user");
}

TEST_F(PacketKeyFile, NothingConfiguredHoldsNoConstant) {
  fgPacketKeySet(TestKeyConst());
  EXPECT_EQ(fgPacketKeyLoad("", err, sizeof err), 0);
  EXPECT_EQ(fgPacketKeyLoaded(), 0);
  EXPECT_EQ(fgPacketKeyLoad(nullptr, err, sizeof err), 0);
  unsigned char key[32];
  EXPECT_EQ(fgPacketKeyDerive(kTime, key), -1);
  fgPacketKeySet(TestKeyConst());
  EXPECT_EQ(fgPacketKeyDerive(0, key), 0);
}
