// The product detectors on fixture installations: the version, install time and code each finds,
// the files they leave for the agent, and values of an earlier run kept when a run finds none.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "labors/netweb/ProductDetectors.h"
#include "SoftwareTestUtil.h"
#include "support/ScopedUtc.h"

namespace {

enum class Kind { WebLogic, Jeus, WebSphere, Resin, Oracle, Unisql, Sybase, Iplanet, WebtoB, Tmax, Tuxedo };

std::unique_ptr<CSoftwareDetector> Make(Kind kind) {
  switch (kind) {
    case Kind::WebLogic: return std::make_unique<CWeblogic>();
    case Kind::Jeus: return std::make_unique<CJeus>();
    case Kind::WebSphere: return std::make_unique<CWebSphere>();
    case Kind::Resin: return std::make_unique<CResin>();
    case Kind::Oracle: return std::make_unique<COracle>();
    case Kind::Unisql: return std::make_unique<CUnisql>();
    case Kind::Sybase: return std::make_unique<CSybase>();
    case Kind::Iplanet: return std::make_unique<CIplanet>();
    case Kind::WebtoB: return std::make_unique<CWebtoB>();
    case Kind::Tmax: return std::make_unique<CTmax>();
    case Kind::Tuxedo: return std::make_unique<CTuxedo>();
  }
  return nullptr;
}

// Runs the detector as the software labor does: GetSoftwareInfo for the first seven kinds
// (its code in *code), the version and time searches for the other four (*code and *timeCode).
void Detect(Kind kind, CSoftwareDetector& d, int* code, int* timeCode) {
  *timeCode = 0;
  switch (kind) {
    case Kind::Iplanet:
      *code = static_cast<CIplanet&>(d).fGetProductVersion();
      *timeCode = static_cast<CIplanet&>(d).fGetInstallTime();
      break;
    case Kind::WebtoB:
      *code = static_cast<CWebtoB&>(d).fGetProductVersion();
      *timeCode = static_cast<CWebtoB&>(d).fGetInstallTime();
      break;
    case Kind::Tmax:
      *code = static_cast<CTmax&>(d).fGetProductVersion();
      *timeCode = static_cast<CTmax&>(d).fGetInstallTime();
      break;
    case Kind::Tuxedo:
      *code = static_cast<CTuxedo&>(d).fGetProductVersion();
      *timeCode = static_cast<CTuxedo&>(d).fGetInstallTime();
      break;
    default:
      *code = d.GetSoftwareInfo();
  }
}

struct DetectorCase {
  const char* name;
  Kind kind;
  const char* fixture;  // copied to inst/<fixture>; null for none
  const char* path;     // the install path; "@" stands for the copied case's folder
  const char* stamped;  // a file of the case given the install stamp, or null
  int code;
  int timeCode;
  const char* version;
  const char* time;  // "@" stands for the stamp's text
};

const DetectorCase kCases[] = {
    {"WebLogicSecondListedFolder", Kind::WebLogic, "weblogic-second-dir", "@first/::@second/", nullptr, 1, 0,
     "WebLogic Platform 8.1 SP4", "Mar 5, 2005 10:00:00 AM"},
    {"WebLogicWithoutServicePack", Kind::WebLogic, "weblogic-no-service-pack", "@", nullptr, 1, 0,
     "WebLogic Server 10.3 SP0", "Jun 1, 2010 9:15:00 PM"},
    {"WebLogicNoRegistry", Kind::WebLogic, "resin", "@", nullptr, -1, 0, "", ""},
    {"JeusFiveRegistryOnly", Kind::Jeus, "jeus5-only", "@", nullptr, 1, 0, "5.0.0.3", "2006-04-07"},
    {"JeusNoRegistry", Kind::Jeus, "resin", "@", nullptr, -1, 0, "", ""},
    {"WebSphereReadsOnlyProductXml", Kind::WebSphere, "websphere-both-kinds", "@", nullptr, 1, 0,
     "IBM WebSphere Application Server, Advanced Editio", "2003/11/22"},
    {"WebSphereFive", Kind::WebSphere, "websphere-5", "@", nullptr, 1, 0, "IBM WebSphere Application Server 5.1.1",
     "2004.03.17"},
    {"WebSphereNothing", Kind::WebSphere, "resin", "@", nullptr, -1, 0, "", ""},
    {"Resin", Kind::Resin, "resin", "@", nullptr, 1, 0, "3.1.9", ""},
    {"ResinLongerNameOnly", Kind::Resin, "resin-longer-name", "@", nullptr, 1, 0, "", ""},
    {"ResinNoHeader", Kind::Resin, "oracle", "@", nullptr, 0, 0, "", ""},
    {"Oracle", Kind::Oracle, "oracle", "@", "bin/sqlplus", 1, 0, "19.0.0.0.0", "@"},
    {"OracleWithoutSqlplus", Kind::Oracle, "oracle-no-sqlplus", "@", nullptr, 1, 0, "11.2.0.4.0", ""},
    {"OracleNoPath", Kind::Oracle, nullptr, "", nullptr, -1, 0, "", ""},
    {"OracleNothing", Kind::Oracle, "resin", "@", nullptr, -1, 0, "", ""},
    {"Unisql", Kind::Unisql, "unisql", "@", "bin/sqlx", 1, 0, "UniSQL/X 5.3.1 R2", "@"},
    {"SybaseFirstAseEntry", Kind::Sybase, "sybase", "@sybase/OCS-15_0/", "sybase/OCS-15_0/bin/isql", 1, 0,
     "ASE-12.5", "@"},
    {"SybaseNoAseEntry", Kind::Sybase, "sybase-no-ase", "@sybase/OCS-15_0/", "sybase/OCS-15_0/bin/isql", -3, 0, "",
     ""},
    {"Iplanet", Kind::Iplanet, "iplanet", "@", nullptr, 1, 1, "6.1", "07/Mar/2005"},
    {"IplanetMissing", Kind::Iplanet, "resin", "@", nullptr, -2, -2, "", ""},
    {"WebtoB", Kind::WebtoB, "webtob", "@", "license/ncpu", 1, 1, "4.1.5", "@"},
    {"WebtoBWithoutProgram", Kind::WebtoB, "tmax", "@", nullptr, -1, -1, "", ""},
    {"WebtoBNoPath", Kind::WebtoB, nullptr, "", nullptr, -6, -1, "", ""},
    {"Tmax", Kind::Tmax, "tmax", "@", "bin/tmadmin", 1, 1, "5.0", "@"},
    {"TmaxBannerWithoutVersion", Kind::Tmax, "tuxedo-release", "@", nullptr, -3, 1, "", "*"},
    {"Tuxedo", Kind::Tuxedo, "tuxedo", "@", "bin/tmadmin", 1, 1, "12.1.3.0.0", "@"},
    {"TuxedoReleaseLine", Kind::Tuxedo, "tuxedo-release", "@", nullptr, 1, 1, "8.1", "*"},
};

void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) out += c == '@' ? dir : std::string(1, c);
  return out;
}

class ProductDetector : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(ProductDetector, FindsVersionTimeAndCode) {
  ScopedUtc utc;
  const DetectorCase& c = GetParam();
  SoftwareTree tree;
  const std::string dir = c.fixture != nullptr ? tree.install(c.fixture) : std::string();
  if (c.stamped != nullptr) {
    ASSERT_TRUE(SetModTime(dir + c.stamped, kInstallStamp));
  }
  std::unique_ptr<CSoftwareDetector> d = Make(c.kind);
  ASSERT_EQ(d->fSetDirPath(Expand(c.path, dir).c_str()), 1);
  int code = 0;
  int timeCode = 0;
  Detect(c.kind, *d, &code, &timeCode);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(timeCode, c.timeCode);
  EXPECT_STREQ(d->ProductVersion(), c.version);
  // "*": some time was found (a file whose time the fixture copy gave).
  if (std::string(c.time) == "*") {
    EXPECT_STRNE(d->InstallTime(), "");
  } else {
    EXPECT_EQ(std::string(d->InstallTime()), std::string(c.time) == "@" ? kInstallText : c.time);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductDetector, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DetectorCase>& info) { return info.param.name; });

TEST(ProductDetectorFiles, SybaseListAndUnisqlCopyAreLeftForTheAgent) {
  SoftwareTree tree;
  const std::string sybase = tree.install("sybase");
  CSybase syb;
  syb.fSetDirPath((sybase + "sybase/OCS-15_0/").c_str());
  EXPECT_EQ(syb.GetSoftwareInfo(), 1);
  EXPECT_EQ(tree.shell("SybaseInfo_Ver.dat"),
            sybase + "sybase/OCS-15_0/../ASE-12_5\n" + sybase + "sybase/OCS-15_0/../ASE-15_0\n");

  const std::string unisql = tree.install("unisql");
  CUnisql uni;
  uni.fSetDirPath(unisql.c_str());
  EXPECT_EQ(uni.GetSoftwareInfo(), 1);
  EXPECT_EQ(tree.shell("UnisqlInfo.dat"), ReadFile(unisql + "RELEASE_STRING"));

  const std::string oracle = tree.install("oracle");
  COracle ora;
  ora.fSetDirPath(oracle.c_str());
  EXPECT_EQ(ora.GetSoftwareInfo(), 1);
  EXPECT_NE(tree.shell("OracleInfo.dat").find("Version 19.0.0.0.0"), std::string::npos);
}

TEST(ProductDetectorFiles, CurrentPathMovesTheOutputFile) {
  SoftwareTree tree;
  const std::string tmax = tree.install("tmax");
  std::filesystem::create_directories(tree.file("other/aproc/shell"));
  CTmax d;
  d.fSetDirPath(tmax.c_str());
  d.fSetCurrentPath((tree.file("other") + "/").c_str());
  EXPECT_EQ(d.fGetProductVersion(), 1);
  EXPECT_NE(ReadFile(tree.file("other/aproc/shell/TmaxVerInfo.dat")).find("TMAX Version 5.0"), std::string::npos);
  EXPECT_EQ(tree.shell("TmaxVerInfo.dat"), "");
}

TEST(ProductDetectorFiles, EarlierValuesStayWhenARunFindsNone) {
  ScopedUtc utc;
  SoftwareTree tree;
  const std::string oracle = tree.install("oracle");
  ASSERT_TRUE(SetModTime(oracle + "bin/sqlplus", kInstallStamp));
  const std::string empty = tree.install("resin");
  COracle ora;
  ora.fSetDirPath(oracle.c_str());
  ASSERT_EQ(ora.GetSoftwareInfo(), 1);
  ora.fSetDirPath(empty.c_str());
  EXPECT_EQ(ora.GetSoftwareInfo(), -1);
  EXPECT_STREQ(ora.ProductVersion(), "19.0.0.0.0");
  EXPECT_STREQ(ora.InstallTime(), kInstallText);

  const std::string webtob = tree.install("webtob");
  CWebtoB wt;
  wt.fSetDirPath(webtob.c_str());
  ASSERT_EQ(wt.fGetProductVersion(), 1);
  wt.fSetDirPath(oracle.c_str());  // no wsadmin there
  EXPECT_EQ(wt.fGetProductVersion(), -1);
  EXPECT_STREQ(wt.ProductVersion(), "4.1.5");

  // Resin alone stores what it read, also nothing.
  const std::string resin = empty;
  const std::string longer = tree.install("resin-longer-name");
  CResin rs;
  rs.fSetDirPath(resin.c_str());
  ASSERT_EQ(rs.GetSoftwareInfo(), 1);
  rs.fSetDirPath(longer.c_str());
  EXPECT_EQ(rs.GetSoftwareInfo(), 1);
  EXPECT_STREQ(rs.ProductVersion(), "");
}

TEST(ProductDetectorFiles, BaseCutsLongTexts) {
  CSoftware_Info info;
  const std::string longText(300, 'v');
  EXPECT_EQ(std::string(info.ProductVersion(longText.c_str())), longText.substr(0, 49));
  EXPECT_EQ(info.InstallTime(longText.c_str()), 1);
  EXPECT_EQ(std::string(info.InstallTime()), longText.substr(0, 127));
  EXPECT_EQ(info.GetSoftwareInfo(), 1);
  CWeblogic d;
  EXPECT_EQ(d.fSetDirPath(nullptr), -1);
  EXPECT_EQ(d.fSetDirPath(std::string(600, '/').c_str()), 1);
  EXPECT_EQ(std::string(d.fGetDirPath()).size(), 511u);
}

}  // namespace
