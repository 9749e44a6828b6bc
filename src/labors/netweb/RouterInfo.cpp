// CMM_ROUTER_Info: route script lines to route table rows.
#include "labors/netweb/RouterInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "labors/host/HostLaborLog.h"
#include "metrics/MetricGlobals.h"

namespace {

const char kHeader[] = "INDEX" ORV_TAB_FIELD "DESTINATION" ORV_TAB_FIELD "GATEWAY" ORV_TAB_FIELD "FLAG" ORV_TAB_FIELD
    "INTERFACE" ORV_TAB_FIELD "NETMASK" ORV_TAB_FIELD;

void AppendField(std::string* out, const char* field) {
  if (field == nullptr || field[0] == '\0') {
    out->append("UNKNOWN");
  } else {
    out->append(field, strnlen(field, 31));
  }
  out->append(ORV_TAB_FIELD);
}

}  // namespace

int fgRouteRow(char* line, int index, std::string* out) {
  for (const char* title : {"table", "Destination", "Protocol Family ", "Table", "-------"}) {
    if (std::strstr(line, title) != nullptr) return 0;
  }
  size_t len = std::strlen(line);
  if (len <= 1) return 0;
  if (line[len - 1] == '\n') line[--len] = '\0';
  char* fields[8] = {};
  char* pos = nullptr;
  char* tok = Nstrtok(line, " ", &pos);
  for (int i = 0; i < 8 && tok != nullptr; ++i, tok = Nstrtok(nullptr, " ", &pos)) fields[i] = tok;
  char number[16];
  std::snprintf(number, sizeof(number), "%d", index);
  out->append(ORV_TAB_ROW);
  out->append(number);
  out->append(ORV_TAB_FIELD);
  AppendField(out, fields[0]);
  AppendField(out, fields[1]);
  AppendField(out, fields[3]);
  AppendField(out, fields[7]);
  AppendField(out, fields[2]);
  return 1;
}

CMM_ROUTER_Info::CMM_ROUTER_Info(const std::string& command, const std::string& file)
    : m_strCommand(command), m_strFile(file), m_strRouterInfo(kHeader) {}

const char* CMM_ROUTER_Info::fMGetRouterInfo() {
  m_strRouterInfo.assign(kHeader);
  if (std::system(m_strCommand.c_str()) == -1) {
    HOST_LOGE(LOG_ITEM_NONE, "system failed(%s)[%d]", m_strCommand.c_str(), errno);
  }
  FILE* fp = std::fopen(m_strFile.c_str(), "r");
  if (fp == nullptr) return m_strRouterInfo.c_str();
  char line[256];
  int index = 0;
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    if (fgRouteRow(line, index + 1, &m_strRouterInfo) == 1) ++index;
  }
  std::fclose(fp);
  return m_strRouterInfo.c_str();
}
