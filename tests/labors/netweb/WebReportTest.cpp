// The web monitor's report: the lines of the result file for the interval's edge cases, the
// top texts, the gather script's rows, the access-log layout read from server configurations,
// and the port, alive and gather scripts run through recording stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "labors/netweb/WebReport.h"
#include "labors/netweb/WebTopSelect.h"
#include "support/TempDir.h"

namespace {

const std::string C = D_WEB_COL_SEP;
const std::string R = D_WEB_ROW_SEP;

_ST_QOD_JOB_INFO NewJob(int slot = 0) {
  _ST_QOD_JOB_INFO job;
  fWebJobInit(&job, 7, slot, 0);
  return job;
}

// The n-th line (from 0) of text.
std::string Line(const std::string& text, int n) {
  size_t pos = 0;
  for (int i = 0; i < n; ++i) pos = text.find('\n', pos) + 1;
  return text.substr(pos, text.find('\n', pos) - pos);
}

const std::string kEmptyTops =
    "REQ_IP_TOP10:REQ_IP_TOP10" + C + "0" + C + R + "INDEX" + C + "IP" + C + "COUNT" + C + R + "0" + C + "-" + C + "0" +
    C + "\n" + "TRANSFER_URL_TOP10:TRANSFER_URL_TOP10" + C + "0" + C + R + "INDEX" + C + "IP" + C + "URL" + C + "SIZE" +
    C + R + "0" + C + "-" + C + "-" + C + "0" + C + "\n" + "RESPONSE_URL_TOP10:RESPONSE_URL_TOP10" + C + "0" + C + R +
    "INDEX" + C + "IP" + C + "URL" + C + "TIME" + C + R + "0" + C + "-" + C + "-" + C + "0" + C + "\n" +
    "REQ_COUNT_TOP10:REQ_COUNT_TOP10" + C + "0" + C + R + "INDEX" + C + "URL" + C + "COUNT" + C + R + "-" + C + "0" + C +
    "\n";
const std::string kNoScript = "FILESYSTEMS:FILESYSTEMS" + C + "2" + C + R + "INDEX" + C + "NAME" + C + "USERATE" + C +
                              "\nHTTPCNT:\nCHAINS:JVMS" + C + "0" + C + R + "INDEX" + C + "JVMNAME" + C + "ISLANDNAME" +
                              C + "CONIDS" + C + "PCPU" + C + "MEM" + C + "MEMRATE" + C + "THD" + C + "\n";

TEST(WebReportText, EmptyIntervalIsByteExact) {
  const _ST_QOD_JOB_INFO job = NewJob();
  CWebIPList ip;
  CWebDataTransferList transfer;
  CWebResponseList response;
  CWebUrlList url;
  const std::string text = fWebReportText(job, {&ip, &transfer, &response, &url}, "");
  EXPECT_EQ(text,
            "TOTAL REQUEST:0\nEXCEPT REQUEST:0\nERROR REQUEST:0\nCHECK REQUEST:0\nTOTAL TRANSFER SIZE:0.00\n"
            "AVG TRANSFER SIZE:0.00\nMAX TRANSFER SIZE:0.00\nTOTAL RESPONSE TIME:0.00\nMAX RESPONSE TIME:0.00\n"
            "AVG RESPONSE:0.00\nCOMPLETE RATE:100.00\n" +
                kEmptyTops + kNoScript);
}

TEST(WebReportText, FiguresOfTheInterval) {
  // (requests, errors, size sum, largest size, time sum, largest time, microseconds) → lines 5 to 11.
  const struct {
    const char* name;
    int requests, errors;
    uint64_t sizeSum, sizeMax, timeSum, timeMax;
    int ext;
    std::vector<std::string> lines;
  } cases[] = {
      {"1000/1000/1001 bytes", 3, 0, 3001, 1001, 0, 0, 0,
       {"3.00", "1.00", "1.00", "0.00", "0.00", "0.00", "100.00"}},
      {"two errors in ten", 10, 2, 0, 0, 0, 0, 0, {"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "80.00"}},
      {"seconds", 2, 0, 0, 0, 3, 2, 0, {"0.00", "0.00", "0.00", "3000.00", "2000.00", "1500.00", "100.00"}},
      {"microseconds", 2, 0, 0, 0, 3500, 2500, 1, {"0.00", "0.00", "0.00", "3.50", "2.50", "1.75", "100.00"}},
      {"more errors than requests", 1, 3, 0, 0, 0, 0, 0, {"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "100.00"}},
      {"single precision", 1, 0, 16777217000ull, 0, 0, 0, 0,
       {"16777216.00", "16777216.00", "0.00", "0.00", "0.00", "0.00", "100.00"}},
  };
  const char* labels[] = {"TOTAL TRANSFER SIZE:", "AVG TRANSFER SIZE:", "MAX TRANSFER SIZE:", "TOTAL RESPONSE TIME:",
                          "MAX RESPONSE TIME:", "AVG RESPONSE:", "COMPLETE RATE:"};
  for (const auto& c : cases) {
    _ST_QOD_JOB_INFO job = NewJob();
    job.m_nTotalRequestCnt = c.requests;
    job.m_nTotalErrorCnt = c.errors;
    job.m_ullTotalTransterSize = c.sizeSum;
    job.m_ullMaxTransterSize = c.sizeMax;
    job.m_ullTotalResponseTime = c.timeSum;
    job.m_ullMaxResponseTime = c.timeMax;
    job.m_nExtFlag = c.ext;
    const std::string text = fWebReportText(job, {nullptr, nullptr, nullptr, nullptr}, "");
    EXPECT_EQ(Line(text, 0), "TOTAL REQUEST:" + std::to_string(c.requests)) << c.name;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Line(text, 4 + i), labels[i] + c.lines[i]) << c.name;
  }
}

TEST(WebReportText, TopRowsShowTenRecordsInListOrder) {
  _ST_QOD_JOB_INFO job = NewJob();
  job.m_nExtFlag = 1;
  CWebIPList ips, ipTop;
  for (int i = 0; i < 12; ++i) {
    const std::string ip = "10.0.0." + std::to_string(i);
    for (int k = 0; k <= i; ++k) ips.fAddIP(ip.c_str());
  }
  ASSERT_EQ(fQSort(ips, ipTop), 1);
  CWebDataTransferList sizes, sizeTop;
  sizes.fAddURLTransfer("/big", 2500, "::1");
  ASSERT_EQ(fQSort2(sizes, sizeTop), 1);
  CWebResponseList times, timeTop;
  times.fAddURLResponse("/slow", 2500, "10.0.0.9");
  ASSERT_EQ(fQSort3(times, timeTop), 1);
  CWebUrlList urls, urlTop;
  urls.fAddURL("/a", 1, 1);
  ASSERT_EQ(fQSort(urls, urlTop), 1);
  const std::string text = fWebReportText(job, {&ipTop, &sizeTop, &timeTop, &urlTop}, "");
  std::string ipLine = "REQ_IP_TOP10:REQ_IP_TOP10" + C + "10" + C + R + "INDEX" + C + "IP" + C + "COUNT" + C;
  for (int i = 0; i < 10; ++i) ipLine += R + std::to_string(i) + C + "10.0.0." + std::to_string(11 - i) + C + std::to_string(12 - i) + C;
  EXPECT_EQ(Line(text, 11), ipLine);
  EXPECT_EQ(Line(text, 12), "TRANSFER_URL_TOP10:TRANSFER_URL_TOP10" + C + "1" + C + R + "INDEX" + C + "IP" + C + "URL" +
                                C + "SIZE" + C + R + "0" + C + "::1" + C + "/big" + C + "2.50" + C);
  EXPECT_EQ(Line(text, 13), "RESPONSE_URL_TOP10:RESPONSE_URL_TOP10" + C + "1" + C + R + "INDEX" + C + "IP" + C + "URL" +
                                C + "TIME" + C + R + "0" + C + "10.0.0.9" + C + "/slow" + C + "2.50" + C);
  EXPECT_EQ(Line(text, 14), "REQ_COUNT_TOP10:REQ_COUNT_TOP10" + C + "1" + C + R + "INDEX" + C + "URL" + C + "COUNT" + C +
                                R + "0" + C + "/a" + C + "1" + C);
}

TEST(WebReportText, ScriptOutputRows) {
  const std::string longField(300, 'j');
  const std::string output =
      "FILE_SYSTEMS::/,42\n"
      "FILE_SYSTEMS:/var,,,7\n"
      "HTTP_CNT:3\n"
      "HTTP_CNT:4\n"
      "CHAIN_S:jvm1,,island,c1,0.5,100,10,8,extra\n"
      "CHAIN_S:" + longField + ",x\n"
      "noise line\n"
      "HTTP_CNT:5";  // a last line without its newline keeps its last character
  const std::string text = fWebReportText(NewJob(), {nullptr, nullptr, nullptr, nullptr}, output);
  EXPECT_EQ(Line(text, 15), "FILESYSTEMS:FILESYSTEMS" + C + "2" + C + R + "INDEX" + C + "NAME" + C + "USERATE" + C + R +
                                "1" + C + "/" + C + "42" + C + R + "2" + C + "/var" + C + "7" + C);
  EXPECT_EQ(Line(text, 16), "HTTPCNT:345");
  EXPECT_EQ(Line(text, 17), "CHAINS:JVMS" + C + "2" + C + R + "INDEX" + C + "JVMNAME" + C + "ISLANDNAME" + C + "CONIDS" +
                                C + "PCPU" + C + "MEM" + C + "MEMRATE" + C + "THD" + C + R + "0" + C + "jvm1" + C +
                                "island" + C + "c1" + C + "0.5" + C + "100" + C + "10" + C + "8" + C + R + "1" + C +
                                longField.substr(0, 127) + C + "x" + C + C + C + C + C + C);
}

TEST(WebLogFormat, ItemsGiveFieldNumbers) {
  const struct {
    const char* item;
    int number, ext;
  } cases[] = {
      {"\"%h", 1, 0}, {"%a", 1, 0}, {"%l", 2, 0}, {"%u", 3, 0}, {"%t", 4, 0}, {"%{%Y%m%d-%H%M%S}t", 4, 0},
      {"\\\"%r\\\"", 5, 0}, {"%r", 0, 0}, {"%>s", 6, 0}, {"%s", 6, 0}, {"%b\"", 7, 0}, {"%T\"", 8, 0},
      {"%D\"", 8, 1}, {"\\\"%{Referer}i\\\"\"", 0, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    _ST_QOD_JOB_INFO job = NewJob();
    job.m_nExtFlag = 1;
    EXPECT_EQ(fLogFormatChange(c.item, &job), c.number) << c.item;
    EXPECT_EQ(job.m_nExtFlag, c.ext) << c.item;
  }
}

TEST(WebLogFormat, ConfigurationFilesGiveTheLayout) {
  TempDir dir;
  const struct {
    const char* name;
    int type;
    std::string conf;
    int layout, ext;
  } cases[] = {
      {"common", 1,
       "# LogFormat \"%h %D\" common\nServerRoot /x\nLogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n"
       "LogFormat \"%h %D\" common\n",
       7, 0},
      {"microseconds", 1, "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b %D\" common\n", 8, 1},
      {"quoted header", 1, "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\"\" common\n", 10, 0},
      {"no common line", 1, "LogFormat \"%h %D\" combined\n", 7, 0},
      {"DEFAULT", 3, "*LOGGING \"acc\"\nacc Format = \"DEFAULT\", Size = 1\n", 7, 0},
      {"logging items", 3, "Logging \"web\"\n# web Format = \"%h\",\nweb Format = \"%h %l %u %t %r %s %b %D\",\n", 8, 1},
      {"other type", 2, "LogFormat \"%h %D\" common\n", 7, 0},
  };
  for (const auto& c : cases) {
    _ST_QOD_JOB_INFO job = NewJob();
    job.m_nWebType = c.type;
    std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "%s",
                  dir.write(std::string(c.name) + ".conf", c.conf).c_str());
    std::string trace;
    EXPECT_EQ(fGetConfName(&job, 10, [&](const char* t) { trace += t; }), 1) << c.name;
    EXPECT_EQ(job.m_nLogFormatCnt, c.layout) << c.name << "\n" << trace;
    EXPECT_EQ(job.m_nExtFlag, c.ext) << c.name;
  }
  // A file that does not open keeps the layout and marks the configuration missing.
  _ST_QOD_JOB_INFO job = NewJob();
  job.m_nWebType = 1;
  job.m_nLogFormatCnt = 8;
  std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "%s", dir.file("missing.conf").c_str());
  std::string trace;
  EXPECT_EQ(fGetConfName(&job, 10, [&](const char* t) { trace += t; }), -1);
  EXPECT_EQ(job.m_nLogFormatCnt, 8);
  EXPECT_EQ(job.m_chHttpdISFlag, 0);
  EXPECT_EQ(trace, "fopen fail # [" + dir.file("missing.conf") + "]\n");
}

// A run-time tree with bin and aproc/shell, the scripts being recording stand-ins.
struct ScriptTree {
  TempDir root;
  std::string bin = root.file("bin");
  ScriptTree() { root.write("aproc/shell/.keep", ""); }
  void Script(const std::string& name, const std::string& body) {
    const std::string path = root.write("bin/shell/" + name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  std::string Shell(const std::string& name) const { return root.file("aproc/shell/" + name); }
};

TEST(WebReportScripts, PortAndAliveFollowTheScriptResults) {
  ScriptTree tree;
  // The stand-ins record their arguments one per line.
  tree.Script("QodGetApachePort.sh", "printf '%s\\n' \"$@\" > ../aproc/shell/port_args\nprintf \"$PORT_LINE\" > ../aproc/shell/httpd_port_result_$2.dat\n");
  tree.Script("QodWebAliveCheck.sh", "printf '%s\\n' \"$@\" > ../aproc/shell/alive_args\necho 1 > ../aproc/shell/WebAliveStatus_$1.out\n");
  CWebReport report(tree.bin);
  _ST_QOD_JOB_INFO job = NewJob(3);
  std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "-x;touch X $(touch Y) a b");
  const struct {
    const char* portLine;
    const char* port;
    int status;
  } cases[] = {{"8080\\n", "8080", 1}, {"\\n", "-", 0}, {"", "-", 0}};
  for (const auto& c : cases) {
    ::setenv("PORT_LINE", c.portLine, 1);
    job.m_nWebStatus = 1;
    ::unlink(tree.Shell("alive_args").c_str());
    EXPECT_EQ(report.fGetPort(&job), 1);
    EXPECT_STREQ(job.m_strPort, c.port) << c.portLine;
    EXPECT_EQ(report.fWebAliveGather(&job), c.status) << c.portLine;
    EXPECT_EQ(ReadFile(tree.Shell("port_args")), "-x;touch X $(touch Y) a b\n3\n");
    EXPECT_EQ(ReadFile(tree.Shell("alive_args")), c.status == 1 ? "3\n8080\n" : "");
  }
  ::unsetenv("PORT_LINE");
  EXPECT_EQ(ReadFile(tree.root.file("bin/X")), "");
  struct stat st;
  EXPECT_NE(::stat(tree.root.file("bin/X").c_str(), &st), 0);
  EXPECT_NE(::stat(tree.root.file("bin/Y").c_str(), &st), 0);

  // No port result: "0", with which the alive check still runs; no alive result: unchanged.
  ::unlink(tree.Shell("httpd_port_result_3.dat").c_str());
  tree.Script("QodGetApachePort.sh", "exit 0\n");
  tree.Script("QodWebAliveCheck.sh", "exit 0\n");
  job.m_nWebStatus = 1;
  report.fGetPort(&job);
  EXPECT_STREQ(job.m_strPort, "0");
  EXPECT_EQ(report.fWebAliveGather(&job), 1);
  // Without a readable configuration the port is "-" and nothing runs.
  job.m_chHttpdISFlag = 0;
  report.fGetPort(&job);
  EXPECT_STREQ(job.m_strPort, "-");
  EXPECT_EQ(report.fWebAliveGather(&job), 0);
}

TEST(WebReportScripts, GatherWritesAndRenamesTheResultFile) {
  ScriptTree tree;
  tree.Script("QodScriptGather_LINUX.sh", "printf '%s\\n' \"$@\" > ../aproc/shell/gather_args\necho FILE_SYSTEMS:/,10\necho HTTP_CNT:2\n");
  CWebReport report(tree.bin);
  _ST_QOD_JOB_INFO job = NewJob(1);
  std::snprintf(job.m_strInstance, sizeof(job.m_strInstance), "nginx; rm -rf x");
  std::snprintf(job.m_strChains, sizeof(job.m_strChains), "a b");
  EXPECT_EQ(report.fGatherDateUpdate(&job, {nullptr, nullptr, nullptr, nullptr}), 1);
  EXPECT_EQ(ReadFile(tree.Shell("gather_args")), "nginx; rm -rf x\na b\n");
  const std::string result = ReadFile(tree.Shell("WebserverMon_1.dat_"));
  EXPECT_EQ(Line(result, 15), "FILESYSTEMS:FILESYSTEMS" + C + "2" + C + R + "INDEX" + C + "NAME" + C + "USERATE" + C +
                                  R + "1" + C + "/" + C + "10" + C);
  EXPECT_EQ(Line(result, 16), "HTTPCNT:2");
  struct stat st;
  EXPECT_NE(::stat(tree.Shell("WebserverMon_1.dat").c_str(), &st), 0);

  // A missing script gives the texts without rows; a result file that cannot be written
  // leaves the previous one.
  ::unlink(tree.root.file("bin/shell/QodScriptGather_LINUX.sh").c_str());
  job.m_nTotalRequestCnt = 5;
  EXPECT_EQ(report.fGatherDateUpdate(&job, {nullptr, nullptr, nullptr, nullptr}), 1);
  const std::string second = ReadFile(tree.Shell("WebserverMon_1.dat_"));
  EXPECT_EQ(second.substr(second.size() - kNoScript.size()), kNoScript);
  ::mkdir(tree.Shell("WebserverMon_1.dat").c_str(), 0700);
  job.m_nTotalRequestCnt = 9;
  EXPECT_EQ(report.fGatherDateUpdate(&job, {nullptr, nullptr, nullptr, nullptr}), -1);
  EXPECT_EQ(ReadFile(tree.Shell("WebserverMon_1.dat_")), second);
}

}  // namespace

namespace {

TEST(WebReportScripts, ShippedPortScriptReadsTheFirstListenLine) {
  ScriptTree tree;
  const std::string body = ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/QodGetApachePort.sh");
  ASSERT_FALSE(body.empty());
  const std::string path = tree.root.write("bin/shell/QodGetApachePort.sh", body);
  ::chmod(path.c_str(), 0755);
  CWebReport report(tree.bin);
  const struct {
    const char* conf;
    const char* port;
  } cases[] = {
      {"ServerRoot /x\nListen 80\nListen 81\n", "80"},
      {"# Listen 99\nListen 10.0.0.1:8080\n", "8080"},
      {"server {\n    listen [::]:443 ssl;\n    listen 80;\n}\n", "443"},
      {"server {\n  listen 127.0.0.1:8081 default_server;\n}\n", "8081"},
      {"ServerName x\n", "-"},
  };
  for (const auto& c : cases) {
    _ST_QOD_JOB_INFO job = NewJob(2);
    // A path with blanks and shell characters reaches the script as one argument.
    std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "%s",
                  tree.root.write("-x;touch X $(touch Y) a b.conf", c.conf).c_str());
    report.fGetPort(&job);
    EXPECT_STREQ(job.m_strPort, c.port) << c.conf;
  }
  struct stat st;
  EXPECT_NE(::stat(tree.root.file("bin/X").c_str(), &st), 0);
  EXPECT_NE(::stat(tree.root.file("bin/Y").c_str(), &st), 0);
}

}  // namespace
