// Test-only TCP manager units over temporary configuration files.
#include "TestUnits.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"

namespace {

const char* Opt(CConfManager* conf, const char* format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return conf->fGetOpt(name);
}

int Num(const char* text, int fallback) { return text != nullptr ? std::atoi(text) : fallback; }

}  // namespace

TestTcpUnit::TestTcpUnit(bool master) : m_bMaster(master) { fSetCode("TMU"); }

TestTcpUnit::~TestTcpUnit() = default;

int TestTcpUnit::Start(const TempDir& dir, const std::string& masterConf, const std::string& managerInfo) {
  m_pm = std::make_unique<CPropManager>();
  auto* master = new CConfManager();
  master->fFileInfoSet(dir.write("conf/MasterAgent.conf", masterConf).c_str(), nullptr);
  m_pm->fAddConfManager("MasterAgent.conf", master);
  auto* managers = new CConfManager();
  managers->fFileInfoSet(dir.write("conf/ManagerInfo.conf", managerInfo).c_str(), nullptr);
  m_pm->fAddConfManager("ManagerInfo.conf", managers);
  return fInitUnit(m_pm.get());
}

int TestTcpUnit::fDInitAgentInfo(CPropManager* pm) {
  CConfManager* conf = pm->fGetConfManager("MasterAgent.conf");
  if (conf == nullptr) return 0;
  const char* key = conf->fGetOpt("MASTER_AGENT_KEY");
  const char* port = conf->fGetOpt("MASTER_AGENT_LISTEN_PORT");
  const char* id = conf->fGetOpt("MASTER_AGENT_ID");
  if (key == nullptr || port == nullptr || (m_bMaster && id == nullptr)) return 0;
  fSetCurrentKey(key);
  m_nAgentListenPort = std::atoi(port);
  m_chCurrentPID = static_cast<char>(m_bMaster ? std::atoi(id) : 4);
  const char* loopback = conf->fGetOpt("LOOPBACK_IP");
  fSetLoopBackIP(loopback != nullptr ? loopback : "127.0.0.1");
  return 1;
}

void TestTcpUnit::AddSession(CTcpSessionList* list, int index, char id, const char* key, int type, int connected) {
  ST_TCPSESSION_LNKLST_ r{};
  r.m_nIndex = index;
  r.m_chRemoteProcessID = id;
  r.m_pstrManagerKey = strdup(key);
  std::snprintf(r.m_strManagerIP, sizeof r.m_strManagerIP, "127.0.0.1");
  r.m_nConnectType = type;
  r.m_nConnectFlag = connected;
  r.m_nEventFlag = 1;
  list->fAddNode(&r);
}

int TestTcpUnit::fDInitUnit(CPropManager* pm) {
  if (fDInitAgentInfo(pm) != 1) return 0;
  if (m_bMaster) {
    CConfManager* conf = pm->fGetConfManager("ManagerInfo.conf");
    for (int n = 1; conf != nullptr && n <= 50; ++n) {
      const char* key = Opt(conf, "MANAGER%d_KEY", n);
      if (key == nullptr) continue;
      ST_TCPSESSION_LNKLST_ r{};
      r.m_nIndex = n;
      r.m_chRemoteProcessID = static_cast<char>(Num(Opt(conf, "MANAGER%d_ID", n), 1));
      r.m_pstrManagerKey = strdup(key);
      const char* ip = Opt(conf, "MANAGER%d_IP", n);
      const char* agentIp = Opt(conf, "MANAGER%d_AGENT_IP", n);
      std::snprintf(r.m_strManagerIP, sizeof r.m_strManagerIP, "%s", ip != nullptr ? ip : "");
      std::snprintf(r.m_strAgentIP, sizeof r.m_strAgentIP, "%s", agentIp != nullptr ? agentIp : "");
      r.m_nManagerPort = Num(Opt(conf, "MANAGER%d_PORT", n), 0);
      r.m_nConnectType = Num(Opt(conf, "MANAGER%d_CONNECT_TYPE", n), 2);
      r.m_nEventFlag = Num(Opt(conf, "MANAGER%d_EVENT_FLAG", n), 0);
      m_pclManagerSession->fAddNode(&r);
    }
  }
  fReFreshAgentSession();
  return 1;
}

int TestTcpUnit::fReFreshAgentSession() {
  m_pclAgentSession->fFreeAll();
  if (!m_bMaster) {
    ST_TCPSESSION_LNKLST_ r{};
    r.m_nIndex = 1;
    r.m_chRemoteProcessID = 2;
    r.m_pstrManagerKey = strdup(m_pstrCurrentKEY);
    std::snprintf(r.m_strAgentIP, sizeof r.m_strAgentIP, "%s", m_pstrLoopBackIP);
    std::snprintf(r.m_strManagerIP, sizeof r.m_strManagerIP, "%s", m_pstrLoopBackIP);
    r.m_nManagerPort = m_nAgentListenPort;
    r.m_nConnectType = 1;
    r.m_nEventFlag = 1;
    m_pclAgentSession->fAddNode(&r);
    return 1;
  }
  CConfManager* conf = m_pclPropManager->fGetConfManager("MasterAgent.conf");
  for (int n = 1; n <= 20; ++n) {
    const char* id = Opt(conf, "MODULE%d_AGENT_ID", n);
    if (id == nullptr) continue;
    AddSession(m_pclAgentSession, n, static_cast<char>(std::atoi(id)), m_pstrCurrentKEY, 2, 0);
  }
  return m_pclAgentSession->fGetNodeCnt();
}

int TestTcpUnit::ReadAlive() {
  int read = 0;
  for (CTcpSessionList* list : {m_pclManagerSession, m_pclAgentSession}) {
    for (ST_TCPSESSION_LNKLST_* s = list->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
      for (;;) {
        if (s->m_pclClientSocket == nullptr) break;
        CQapData* packet = nullptr;
        const int r = s->m_pclClientSocket->fRcvStream(&packet, D_RCV_NO_FILE_LOOK, fgClockMonoUs());
        if (r <= 0 || packet == nullptr) {
          delete packet;
          if (r < 0) fResetSession(s);
          break;
        }
        if (packet->getPduType() == D_PDU_ALIVE) {
          fSessionAliveReceive(packet, s);
          ++read;
        }
        delete packet;
      }
    }
  }
  return read;
}

ST_TCPSESSION_LNKLST_* TestTcpUnit::Manager(const std::string& key) {
  std::string copy = key;
  return m_pclManagerSession->fGetNode(&copy[0]);
}

ST_TCPSESSION_LNKLST_* TestTcpUnit::Agent(char id) { return m_pclAgentSession->fGetNode(id); }

int RecordingEventUnit::fSetEvent(CVorMsg* msg) {
  const char* word = msg->fGetCommand();
  CQapData* packet = msg->fGetQapData();
  if (packet == nullptr) return -1;
  seen.push_back({word != nullptr ? word : "", packet->getPduType(), packet->getRequestID(), packet->getManagerID()});
  if (m_tmu == nullptr || packet->getPduType() != D_PDU_GET) return 1;
  CVorMsg reply;
  CQapData answer;
  answer.setVersion(1);
  answer.setPduType(D_PDU_RESPONSE);
  answer.setProcessID(1);
  answer.setManagerID(packet->getManagerID());
  answer.setRequestID(packet->getRequestID());
  answer.set_vb("4.1.1.0", D_VB_OCTETSTRING, "answer");
  answer.makePacket();
  reply.fSetQapData(&answer);
  reply.fSetSession(msg->fGetSession());
  reply.fSetCommand("SEND", "TMU");
  if (m_tmu->fSetEvent(&reply) == 1) ++replies;
  return 1;
}
