// The socket table labor through the labor contract: its thread builds tables from a script
// output file or from a host root's kernel socket files, the gather pass serves them under the
// protocol mode's identifier (one table late after a SET), and failures keep what was served.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CNetstatLabor.h"
#include "labors/netweb/NetwebSettings.h"
#include "messaging/CQapData.h"

namespace {

const std::string kFixtures = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/netweb/";

std::string Table(std::initializer_list<std::initializer_list<const char*>> rows) {
  std::string text;
  for (const char* h : {"INDEX", "PROTOCOL", "LOCAL_IP", "LOCAL_PORT", "FOREIGN_IP", "FOREIGN_PORT", "STATE"}) {
    text += h;
    text += "\x03\x1f~";
  }
  for (const auto& row : rows) {
    text += "\x03\x1f|";
    for (const char* f : row) {
      text += f;
      text += "\x03\x1f~";
    }
  }
  return text;
}

std::string Served(CLaborAbstract& labor, const char* oid) { return Line(labor, oid); }
std::string Str(const char* oid, const std::string& text) { return std::string(oid) + " str \"" + Visible(text.data(), text.size()) + "\""; }

class NetstatLabor : public ::testing::Test {
 protected:
  NetstatLabor() : clock(true) {
    g_nNetstatGatherApi = 0;
    g_nNetstatGatherWaitFlag = 500;
    out = dir.write("vellnet.txt", ReadFile(kFixtures + "script-lines/vellnet.txt"));
  }
  ~NetstatLabor() override {
    g_nNetstatGatherApi = 0;
    g_nNetstatGatherWaitFlag = 500;
  }
  // A labor reading out with a script that does nothing, its items added.
  std::unique_ptr<CNetstatLabor> Make() {
    auto labor = std::make_unique<CNetstatLabor>();
    std::snprintf(labor->m_strVellnetCmd, sizeof(labor->m_strVellnetCmd), "true");
    std::snprintf(labor->m_strFileName, sizeof(labor->m_strFileName), "%s", out.c_str());
    EXPECT_EQ(labor->fINVGatherStart(nullptr), 1);
    return labor;
  }
  // Gathers until a pass takes (or rejects) a table; its result, 0 after 10 seconds.
  static int Pass(CNetstatLabor& labor) {
    int result = 0;
    WaitFor([&] { return (result = labor.fTAVGatherStart(nullptr)) != 0; }, 10);
    return result;
  }
  static int Set(CNetstatLabor& labor, char type, const char* value, CQapData* reply) {
    CQapData request;
    request.setPduType(D_PDU_SET);
    request.set_vb("4.12.18.0", type, value);
    int count = 0;
    return labor.fSetOID(&request, 0, &count, reply);
  }

  DrivenClock clock;
  TempDir dir;
  std::string out;
};

const std::string kScriptTable =
    Table({{"1", "TCP", "*", "22", "*", "0", "LISTEN"},
           {"2", "TCP", "127.0.0.1", "7", "*", "0", "LISTEN"},
           {"3", "TCP", "10.0.2.15", "22", "10.0.2.2", "51234", "SYN_RECEIVED"},
           {"4", "TCP6", "*", "8080", "*", "0", "LISTEN"},
           {"5", "TCP6", "127.0.0.1", "8080", "127.0.0.1", "40000", "ESTABLISHED"},
           {"6", "UDP", "*", "68", "*", "0", "-"},
           {"7", "UDP6", "::1", "323", "*", "0", "-"}});

TEST_F(NetstatLabor, ScriptOutputIsServedUnderTheFirstIdentifier) {
  auto labor = Make();
  EXPECT_EQ(Served(*labor, "4.12.2.0"), "4.12.2.0 str \"\"");
  ASSERT_EQ(Pass(*labor), 1);
  EXPECT_EQ(Served(*labor, "4.12.2.0"), Str("4.12.2.0", kScriptTable));
  EXPECT_EQ(Served(*labor, "4.12.19.0"), "4.12.19.0 str \"\"");
  ExpectCheckOid(*labor, {{"4.12.2.0", 1}, {"4.12", 0}, {"4.12.1", 0}, {"4.12.3.0", -1}, {"4.12.18.0", -1}});
}

TEST_F(NetstatLabor, ProtocolModeMovesTheTableOneTableLate) {
  auto labor = Make();
  ASSERT_EQ(Pass(*labor), 1);
  CQapData ignored;
  EXPECT_EQ(Set(*labor, D_VB_OCTETSTRING, "1", &ignored), 1);
  EXPECT_EQ(ignored.getVBLength(), 0);
  CQapData reply;
  EXPECT_EQ(Set(*labor, D_VB_UNSIGNED32, "1", &reply), 1);
  ASSERT_EQ(reply.getVBLength(), 1);

  ASSERT_EQ(Pass(*labor), 1);  // placed by the mode in force before the SET
  EXPECT_EQ(Served(*labor, "4.12.2.0"), Str("4.12.2.0", kScriptTable));
  EXPECT_EQ(Served(*labor, "4.12.19.0"), "4.12.19.0 str \"\"");
  ASSERT_EQ(Pass(*labor), 1);
  EXPECT_EQ(Served(*labor, "4.12.2.0"), "4.12.2.0 str \"\"");
  EXPECT_EQ(Served(*labor, "4.12.19.0"), Str("4.12.19.0", kScriptTable));
}

TEST_F(NetstatLabor, SetArgumentsAndResponsesAreRefused) {
  auto labor = Make();
  CQapData request;
  CQapData reply;
  int count = 0;
  EXPECT_EQ(labor->fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(labor->fSetOID(&request, 0, nullptr, &reply), -1);
  EXPECT_EQ(labor->fSetOID(&request, 0, &count, nullptr), -1);
  request.setPduType(D_PDU_RESPONSE);
  request.set_vb("4.12.18.0", D_VB_UNSIGNED32, "1");
  EXPECT_EQ(labor->fSetOID(&request, 0, &count, &reply), -1);
  EXPECT_EQ(reply.getVBLength(), 0);
}

TEST_F(NetstatLabor, KernelFilesGiveOneTableInFileOrder) {
  g_nNetstatGatherApi = 1;
  auto labor = Make();
  labor->fSetHostRoot((kFixtures + "kernel-files").c_str());  // no udp6 file: skipped
  ASSERT_EQ(Pass(*labor), 1);
  EXPECT_EQ(Served(*labor, "4.12.2.0"),
            Str("4.12.2.0", Table({{"1", "TCP", "0.0.0.0", "22", "0.0.0.0", "*", "LISTEN"},
                                   {"2", "TCP", "127.0.0.1", "7", "0.0.0.0", "*", "LISTEN"},
                                   {"3", "TCP", "::", "8080", "::", "*", "LISTEN"},
                                   {"4", "TCP", "127.0.0.1", "8080", "127.0.0.1", "40000", "ESTABLISHED"},
                                   {"5", "UDP", "0.0.0.0", "68", "0.0.0.0", "*", "-"}})));
}

TEST_F(NetstatLabor, EmptyOutputKeepsTheServedTable) {
  auto labor = Make();
  ASSERT_EQ(Pass(*labor), 1);
  dir.write("vellnet.txt", "");
  EXPECT_EQ(Pass(*labor), -1);  // the previous table, already taken, has no end mark
  EXPECT_EQ(Served(*labor, "4.12.2.0"), Str("4.12.2.0", kScriptTable));
}

TEST_F(NetstatLabor, NoTableYetAnswersError) {
  dir.write("vellnet.txt", "");
  auto labor = Make();
  EXPECT_EQ(Pass(*labor), -1);
  EXPECT_EQ(Served(*labor, "4.12.2.0"), "4.12.2.0 str \"\"");
}

TEST_F(NetstatLabor, MissingOutputHandsNothingOver) {
  std::remove(out.c_str());
  auto labor = Make();
  const long long start = clock.nowSec();
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 0);  // starts the thread
  // The failed build stamps the gather; nothing is ever handed over.
  ASSERT_TRUE(WaitFor([&] { return labor->m_lRctGtrTimeTav.load() >= start; }, 10));
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Served(*labor, "4.12.2.0"), "4.12.2.0 str \"\"");
}

}  // namespace
