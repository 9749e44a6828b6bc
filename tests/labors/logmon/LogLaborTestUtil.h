// Helpers of the text-log monitor labor tests: SET requests from binding lists, the labor's
// items read back as "type:value" texts, the event bindings of a message, and a labor with its
// state folder in a temporary tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

typedef std::tuple<std::string, char, std::string> SetVb;  // identifier, type, value text
typedef std::pair<std::string, std::string> Binding;         // identifier, text

// The OCTET STRING bindings of a message (events), in order.
inline std::vector<Binding> Bindings(const CQapData& msg) {
  std::vector<Binding> out;
  for (int i = 0; i < msg.getVBLength(); ++i) {
    char oid[256] = {};
    std::string value(8192, '\0');
    EXPECT_EQ(D_VB_OCTETSTRING, msg.get_vb(i, oid, sizeof(oid), &value[0], value.size()));
    out.emplace_back(oid, value.c_str());
  }
  return out;
}

// The first edge case of a row: index, file name, log type 0, create type 0, pattern.
inline std::vector<SetVb> RowSet(int n, const std::string& file = "/var/log/app.log",
                                 const std::string& pattern = "error") {
  const std::string i = "." + std::to_string(n);
  std::vector<SetVb> vbs = {{"4.16.1.1" + i, D_VB_UNSIGNED32, std::to_string(n)},
                            {"4.16.1.2" + i, D_VB_OCTETSTRING, file},
                            {"4.16.1.3" + i, D_VB_UNSIGNED32, "0"},
                            {"4.16.1.4" + i, D_VB_BOOLEAN, "0"}};
  if (!pattern.empty()) vbs.emplace_back("4.16.1.5" + i, D_VB_OCTETSTRING, pattern);
  return vbs;
}

// The bindings followed by more.
inline std::vector<SetVb> With(std::vector<SetVb> vbs, const std::vector<SetVb>& more) {
  vbs.insert(vbs.end(), more.begin(), more.end());
  return vbs;
}

// A SET request of the bindings (manager id 1, request id 77).
inline std::unique_ptr<CQapData> MakeSet(const std::vector<SetVb>& vbs, char pdu = D_PDU_SET) {
  auto request = std::make_unique<CQapData>();
  request->setPduType(pdu);
  request->setManagerID(1);
  request->setRequestID(77);
  for (const SetVb& vb : vbs) request->set_vb(std::get<0>(vb).c_str(), std::get<1>(vb), std::get<2>(vb).c_str());
  return request;
}

// The labor's item as "type:value" ("66:3", "4:text", "1:0"), "-" for a placeholder without
// value (flag 2), "absent" when the table does not hold it.
inline std::string Item(CLaborAbstract& labor, const std::string& oid) {
  ST_VB_LNKLST_* rec = nullptr;
  std::string id = oid;
  if (labor.fCheckOID(&id[0], &rec) != 1 || rec == nullptr) return "absent";
  if (rec->m_nGtrFlag == 2) return "-";
  const void* v = rec->m_nLength >= 128 ? rec->m_pvdValue : rec->m_strValue;
  const int type = static_cast<unsigned char>(rec->m_chValueType);
  std::string value;
  switch (rec->m_chValueType) {
    case D_VB_UNSIGNED32:
    case D_VB_TIMETICKS: {
      unsigned int u = 0;
      std::memcpy(&u, v, sizeof(u));
      value = std::to_string(u);
      break;
    }
    case D_VB_BOOLEAN:
      value = std::to_string(static_cast<int>(static_cast<const char*>(v)[0]));
      break;
    case D_VB_NLONG64: {
      unsigned long long u = 0;
      std::memcpy(&u, v, sizeof(u));
      value = std::to_string(u);
      break;
    }
    case D_VB_REAL: {
      float f = 0;
      std::memcpy(&f, v, sizeof(f));
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%.1f", static_cast<double>(f));
      value = buf;
      break;
    }
    default:
      value.assign(static_cast<const char*>(v), static_cast<size_t>(rec->m_nLength));
  }
  return std::to_string(type) + ":" + value;
}

// Runs a SET of the bindings on a labor; returns the result, with the count and the reply's
// bindings as "oid=value".
inline int RunSet(CLaborAbstract& labor, const std::vector<SetVb>& vbs, int* count = nullptr,
                  std::vector<std::string>* answers = nullptr, char pdu = D_PDU_SET) {
  auto request = MakeSet(vbs, pdu);
  CQapData reply;
  int n = -9;
  const int result = labor.fSetOID(request.get(), 0, &n, &reply);
  if (count != nullptr) *count = n;
  if (answers != nullptr) {
    answers->clear();
    for (int i = 0; i < reply.getVBLength(); ++i) {
      char oid[256] = {}, value[4096] = {};
      reply.get_vb(i, oid, sizeof(oid), value, sizeof(value));
      answers->push_back(std::string(oid) + "=" + value);
    }
  }
  return result;
}

// A labor whose temporary folder lies in a test directory; the log monitor settings a test
// changes go back to their defaults at the end.
struct LogLaborBench {
  // Puts the settings back once the labor (and its monitor threads, which read them) is gone.
  struct SettingsBack {
    ~SettingsBack() {
      g_nLogMonitorRestartEventSaveFlag = -1;
      g_nUtf8LogMonitorOn = 0;
      g_nLogMonitorDelLimitTime = 1000000;
      std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "EUC-KR");
      std::snprintf(g_strIconvFromCode, sizeof(g_strIconvFromCode), "UTF8");
    }
  };
  SettingsBack back;
  TempDir dir;
  CLogLabor labor;
  LogLaborBench() {
    labor.fSetTempDir((dir.path() + "/temp").c_str());
    dir.write("temp/.keep", "");
  }
  // Runs a SET; returns the result, with the count and the reply's bindings as "oid=value".
  int Set(const std::vector<SetVb>& vbs, int* count = nullptr, std::vector<std::string>* answers = nullptr,
          char pdu = D_PDU_SET) {
    return RunSet(labor, vbs, count, answers, pdu);
  }
};
