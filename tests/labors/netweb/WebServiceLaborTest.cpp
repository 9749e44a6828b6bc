// The web-server monitor labor through its contract: job SETs (add, update, delete, refusals,
// the slot limit), the identifier check, the result table, the code-list files, publishing by
// a running job thread on a test clock, and deletes and releases while threads run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Poll.h"
#include "UnitLogCapture.h"
#include "labors/host/HostLaborTestUtil.h"
#include "labors/netweb/CWebServiceLabor.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

namespace {

const std::string C = D_WEB_COL_SEP;
const std::string R = D_WEB_ROW_SEP;

std::string Job(const std::string& type, const std::string& pattern, const std::string& conf = "/none.conf") {
  return "x" + C + type + C + pattern + C + conf + C + "inst" + C + "chain";
}

// A labor on a temporary run-time tree (bin, log, conf, aproc/shell).
struct LaborTree {
  TempDir dir;
  CWebServiceLabor labor;
  std::string bin = dir.file("bin");
  LaborTree() {
    for (const char* d : {"bin/.keep", "log/.keep", "conf/.keep", "aproc/shell/.keep"}) dir.write(d, "");
    labor.fSetBinDir(bin);
  }
  ~LaborTree() { DeleteAll(); }

  int Set(const std::string& oid, const std::string& value, char type = D_VB_OCTETSTRING, int* count = nullptr) {
    CQapData request;
    CQapData reply;
    request.setPduType(D_PDU_SET);
    request.set_vb(oid.c_str(), type, value.c_str());
    int n = -5;
    const int result = labor.fSetOID(&request, 0, &n, &reply);
    if (count != nullptr) *count = n;
    return result;
  }
  // The binding's value, or "<none>".
  std::string Value(const std::string& oid) {
    CVBList::Guard guard(*labor.fGetVBList());
    ST_VB_LNKLST_* rec = nullptr;
    std::string key = oid;
    if (labor.fCheckOID(&key[0], &rec) != 1) return "<none>";
    return rec->m_nLength < 128 ? std::string(rec->m_strValue, static_cast<size_t>(rec->m_nLength))
                                : std::string(static_cast<const char*>(rec->m_pvdValue), static_cast<size_t>(rec->m_nLength));
  }
  void Round() {
    labor.m_lRctGtrTimeTav = 0;
    labor.fTAVGatherStart(nullptr);
  }
  // Deletes every job and runs rounds until all records are released.
  void DeleteAll() {
    for (unsigned i = 0; i < 64; ++i) Set("4.43.1.1." + std::to_string(i), Job("__NULL__", ""));
    EXPECT_TRUE(WaitUntil([&] {
      Round();
      return labor.fJobCount() == 0;
    }));
  }
};

TEST(WebServiceLabor, SetAddsUpdatesDeletesAndRefuses) {
  UnitLogCapture log;
  DrivenClock clock(false);
  LaborTree tree;
  const std::string first = Job("1", "/a/access.log");
  const std::string changed = Job("1", "/b/access.log");
  const std::string tooLong = Job("1", std::string(600, 'p'));
  const struct {
    const char* name;
    std::string oid;
    std::string value;
    char type;
    int result, count;
    const char* job7;  // value of 4.43.1.1.7 afterwards
    const char* logged;
  } steps[] = {
      {"add", "4.43.1.1.7", first, D_VB_OCTETSTRING, 1, 1, "first", "JOB ADD idx[0], jobidx[7]"},
      {"same", "4.43.1.1.7", first, D_VB_OCTETSTRING, 1, 1, "first", "JOB_INFO [7] update_noneed"},
      {"update", "4.43.1.1.7", changed, D_VB_OCTETSTRING, 1, 1, "changed", "JOB_INFO [7] update"},
      {"noIndex", "4.43.1.1", changed, D_VB_OCTETSTRING, 0, 0, "changed", "is not equal file name oid index"},
      {"otherColumn", "4.43.1.10.2", changed, D_VB_OCTETSTRING, 0, 0, "changed", "index[4.43.1.10.2]"},
      {"notJobs", "4.43.2.1", changed, D_VB_OCTETSTRING, 0, 0, "changed", nullptr},
      {"type", "4.43.1.1.7", "5", D_VB_INTEGER, 0, 0, "changed", "vaule type[D_VB_OCTETSTRING:4]"},
      {"width", "4.43.1.1.7", tooLong, D_VB_OCTETSTRING, 0, 0, "changed", "longer than 511 bytes"},
      {"delete", "4.43.1.1.7", Job("__NULL__", ""), D_VB_OCTETSTRING, 1, 1, nullptr, "JOB_INFO [7] delete"},
      {"again", "4.43.1.1.7", Job("x__NULL__", ""), D_VB_OCTETSTRING, 1, 1, nullptr, "JOB_INFO [7] already deleted"},
  };
  for (const auto& s : steps) {
    int count = -1;
    EXPECT_EQ(tree.Set(s.oid, s.value, s.type, &count), s.result) << s.name;
    EXPECT_EQ(count, s.count) << s.name;
    const std::string expected = s.job7 == nullptr ? "<none>" : std::string(s.job7) == "first" ? first : changed;
    EXPECT_EQ(tree.Value("4.43.1.1.7"), expected) << s.name;
    EXPECT_EQ(tree.Value("4.43.1.2.7"), s.job7 == nullptr ? "<none>" : "") << s.name;
    if (s.logged != nullptr) {
      EXPECT_TRUE(log.Has(s.logged)) << s.name << "\n" << log.Text();
    }
  }
  CQapData response;
  response.setPduType(D_PDU_RESPONSE);
  int count = 0;
  CQapData reply;
  EXPECT_EQ(tree.labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(tree.labor.fSetOID(nullptr, 0, &count, &reply), -1);
}

TEST(WebServiceLabor, TwentySlotsThenNewIndexesAreRefused) {
  UnitLogCapture log;
  DrivenClock clock(false);
  LaborTree tree;
  tree.labor.fSetSettings(20, 2000, 10);
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(tree.Set("4.43.1.1." + std::to_string(i), Job("1", "")), 1) << i;
  EXPECT_EQ(tree.Set("4.43.1.1.21", Job("1", "")), 0);
  EXPECT_TRUE(log.Has("qod add limit [20]"));
  EXPECT_EQ(tree.Value("4.43.1.1.21"), "<none>");
  EXPECT_EQ(tree.Set("4.43.1.1.20", Job("1", "/other.log")), 1);
  EXPECT_EQ(tree.Value("4.43.1.1.20"), Job("1", "/other.log"));
  // A stopping job's index gets a new job beside it once a slot is free.
  EXPECT_EQ(tree.Set("4.43.1.1.5", Job("__NULL__", "")), 1);
  EXPECT_EQ(tree.Set("4.43.1.1.5", Job("1", "")), 0);  // the stopped record still holds its slot
  EXPECT_TRUE(WaitUntil([&] {
    tree.Round();
    return tree.labor.fJobCount() == 19;
  }));
  EXPECT_EQ(tree.Set("4.43.1.1.5", Job("1", "")), 1);
  EXPECT_EQ(tree.labor.fJobCount(), 20);
}

TEST(WebServiceLabor, CheckOidAnswersTheTableAndItsColumns) {
  DrivenClock clock(false);
  LaborTree tree;
  ASSERT_EQ(tree.Set("4.43.1.1.3", Job("1", "")), 1);
  const struct {
    const char* oid;
    int result;
  } cases[] = {{"4.43.1.1.3", 1}, {"4.43.1.2.3", 1}, {"4.43", 0},       {"", 0},     {"4.43.1.1", 0},
               {"4.43.1.2", 0},   {"4.43.1.", 0},   {"4.43.1.3", -1},  {"4.44", -1}, {"4.43.1.1.4", -1}};
  for (const auto& c : cases) {
    std::string oid = c.oid;
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
    CVBList::Guard guard(*tree.labor.fGetVBList());
    EXPECT_EQ(tree.labor.fCheckOID(&oid[0], &rec), c.result) << c.oid;
    if (c.result != 1) {
      EXPECT_EQ(rec, nullptr) << c.oid;
    }
  }
}

// A result file as the report writes it, with the counted keys given.
std::string ResultFile(int counted) {
  std::string text =
      "TOTAL REQUEST:5\nEXCEPT REQUEST:1\nERROR REQUEST:2\nCHECK REQUEST:3\nTOTAL TRANSFER SIZE:1.00\n"
      "AVG TRANSFER SIZE:0.20\nMAX TRANSFER SIZE:0.50\nTOTAL RESPONSE TIME:9.00\nAVG RESPONSE:1.80\n"
      "MAX RESPONSE TIME:4.00\nCOMPLETE RATE:100.00\n\n";
  const char* const keys[] = {"HTTPCNT:1", "REQ_COUNT_TOP10:REQ_COUNT_TOP10a", "REQ_IP_TOP10:REQ_IP_TOP10b",
                              "TRANSFER_URL_TOP10:TRANSFER_URL_TOP10c", "RESPONSE_URL_TOP10:RESPONSE_URL_TOP10d",
                              "FILESYSTEMS:FILESYSTEMSe", "CHAINS::CHAINSf", "HTTPCNT:2"};
  for (int i = 0; i < counted; ++i) text += std::string(keys[i]) + "\n";
  return text;
}

TEST(WebServiceLabor, ResultTableNeedsSevenCountedKeysAndDatesTheGather) {
  _ST_QOD_JOB_INFO job;
  fWebJobInit(&job, 9, 2, 1000);
  std::snprintf(job.m_strPort, sizeof(job.m_strPort), "8080");
  job.m_lOffSet = 12345;
  const std::string header = "INDEX" + C + "PORTS" + C + "WEBSTATUS" + C + "GATHERSTATUS" + C + "LOGIS" + C +
                             "CONFIS" + C + "OFFSET" + C + "HTTP_CNT" + C + "REQ_CNT" + C + "EXCNT" + C + "CHECK" +
                             C + "ERCNT" + C + "TOT_SIZE" + C + "AVG_SIZE" + C + "MAX_SIZE" + C + "RESP_TIME" + C +
                             "AVG_TIME" + C + "MAX_TIME" + C + "RATE" + C;
  auto row = [&](int gather) {
    return R + "9" + C + "8080" + C + "1" + C + std::to_string(gather) + C + "1" + C + "1" + C + "12.35" + C + "1" +
           C + "5" + C + "1" + C + "2" + C + "3" + C + "1.00" + C + "0.20" + C + "0.50" + C + "9.00" + C + "1.80" + C +
           "4.00" + C + "100.00" + C + R + "REQ_COUNT_TOP10a" + R + "REQ_IP_TOP10b" + R + "TRANSFER_URL_TOP10c" + R +
           "RESPONSE_URL_TOP10d" + R + "FILESYSTEMSe" + R + "CHAINSf";
  };
  const struct {
    const char* name;
    int counted;
    time_t now;
    bool built;
    int gather;
  } cases[] = {{"fresh", 7, 1300, true, 1}, {"stale", 7, 1301, true, 0}, {"six", 6, 1000, false, 0},
               {"eight", 8, 1000, false, 0}};
  for (const auto& c : cases) {
    std::string table = "untouched";
    EXPECT_EQ(fWebResultTable(job, c.now, ResultFile(c.counted), &table), c.built) << c.name;
    EXPECT_EQ(table, c.built ? header + row(c.gather) : "untouched") << c.name;
  }
}

TEST(WebServiceLabor, CodeListsComeFromTheConfigurationOnce) {
  UnitLogCapture log;
  LaborTree tree;
  std::string many = "CHECK_CODE";
  for (int i = 0; i < 33; ++i) many += "|" + std::to_string(100 + i);
  tree.dir.write("conf/WEBServer.cfg", "EXCEPT_URL_LIST|/skip|/toolongurl|/img\r\nERROR_CODE|400|500\n" + many + "\n");
  tree.dir.write("conf/Web_Event_Value.cfg", "REQUEST_COUNT_LIMIT~1|10~4|40~5|50\n");
  EXPECT_EQ(tree.labor.fINVGatherStart(nullptr), 1);
  const WebCodeLists codes = tree.labor.fCodeLists();
  EXPECT_TRUE(codes.m_bExcept && codes.m_bError && codes.m_bCheck);
  EXPECT_EQ(codes.m_vExceptUrls, (std::vector<std::string>{"/skip", "/img"}));
  EXPECT_EQ(codes.m_vErrorCodes, (std::vector<int>{400, 500}));
  EXPECT_EQ(codes.m_vCheckCodes.size(), 32u);
  EXPECT_TRUE(log.Has("longer than 7 characters ignored"));
  EXPECT_TRUE(log.Has("past the 32nd ignored"));
  EXPECT_TRUE(log.Has("REQUEST_COUNT_LIMIT limit [5|50] ignored"));
  EXPECT_EQ(tree.labor.m_nRCountLimit[0], 10);
  EXPECT_EQ(tree.labor.m_nRCountLimit[3], 40);
  EXPECT_EQ(tree.labor.m_nGetConfigFlag, 1);
}

// The REQ_CNT column of a published table.
std::string Column(const std::string& table, const std::string& name) {
  std::vector<std::string> header, row;
  const size_t rowAt = table.find(R);
  for (size_t at = 0, c; (c = table.find(C, at)) != std::string::npos && c < rowAt; at = c + C.size())
    header.push_back(table.substr(at, c - at));
  for (size_t at = rowAt + R.size(), c; (c = table.find(C, at)) != std::string::npos; at = c + C.size())
    row.push_back(table.substr(at, c - at));
  for (size_t i = 0; i < header.size() && i < row.size(); ++i) {
    if (header[i] == name) return row[i];
  }
  return "<missing>";
}

TEST(WebServiceLabor, FirstTableAfterStartIsHiddenAndTheNextPublished) {
  DrivenClock clock(false);
  LaborTree tree;
  const std::string log = tree.dir.write("access.log", "");
  ASSERT_EQ(tree.Set("4.43.1.1.4", Job("2", log)), 1);
  const std::string debug = tree.dir.path() + "/log";
  ASSERT_TRUE(WaitUntil([&] { return FolderText(debug).find("first Seek") != std::string::npos; }));
  std::ofstream(log, std::ios::app) << "10.0.0.1 - - [t +0] \"GET /a HTTP/1.1\" 200 10\n"
                                       "10.0.0.2 - - [t +0] \"GET /b HTTP/1.1\" 404 20\n"
                                       "10.0.0.2 - - [t +0] \"GET /b HTTP/1.1\" 304 0\n";
  ASSERT_TRUE(WaitUntil([&] { return FolderText(debug).find("old<new") != std::string::npos; }));
  tree.Round();
  EXPECT_EQ(tree.Value("4.43.1.2.4"), "");  // not ready before its first report
  clock.advance(61);
  const std::string result = tree.dir.file("aproc/shell/WebserverMon_0.dat_");
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(result).empty(); }));
  ASSERT_TRUE(WaitUntil([&] {
    tree.Round();
    return tree.labor.m_nFirstFlag == 1;
  }));
  EXPECT_EQ(tree.Value("4.43.1.2.4"), "");  // the first table after start is built, not shown
  tree.Round();
  const std::string table = tree.Value("4.43.1.2.4");
  EXPECT_EQ(Column(table, "REQ_CNT"), "2") << table;
  EXPECT_EQ(Column(table, "GATHERSTATUS"), "1") << table;
  EXPECT_EQ(Column(table, "INDEX"), "4") << table;
}

TEST(WebServiceLabor, DeleteAndReleaseWhileThreadsRunStress) {
  DrivenClock clock(true);
  LaborTree tree;
  const std::string log = tree.dir.write("access.log", "");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(log, std::ios::app);
    for (int i = 0; !stop; ++i) {
      out << "10.0.0." << i % 7 << " - - [t +0] \"GET /u" << i % 13 << " HTTP/1.1\" 200 " << i % 500 << "\n";
      out.flush();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 4; ++i) {
      const std::string oid = "4.43.1.1." + std::to_string(i);
      const int pick = (round + i) % 3;
      tree.Set(oid, pick == 0 ? Job("__NULL__", "") : Job(pick == 1 ? "1" : "2", log));
    }
    tree.Round();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  writer.join();
  tree.DeleteAll();
  EXPECT_EQ(tree.labor.fJobCount(), 0);
}

TEST(WebServiceLabor, LaborEndStopsItsJobThreads) {
  DrivenClock clock(false);
  TempDir dir;
  const std::string log = dir.write("access.log", "");
  dir.write("bin/.keep", "");
  dir.write("log/.keep", "");
  auto labor = std::make_unique<CWebServiceLabor>();
  labor->fSetBinDir(dir.file("bin"));
  for (int i = 1; i <= 3; ++i) {
    CQapData request, reply;
    request.setPduType(D_PDU_SET);
    request.set_vb(("4.43.1.1." + std::to_string(i)).c_str(), D_VB_OCTETSTRING, Job("1", log).c_str());
    int count = 0;
    ASSERT_EQ(labor->fSetOID(&request, 0, &count, &reply), 1);
  }
  ASSERT_TRUE(WaitUntil([&] { return FolderText(dir.file("log")).find("first Seek") != std::string::npos; }));
  labor.reset();  // waits for the threads; the sanitizers see any record left or touched after
}

}  // namespace
