// TCP session list: adding takes over key and socket, removing by key or process id frees
// them (and closes the connection), equal keys, walks with removal, next free index.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/CTcpSessionList.h"

namespace {

ST_TCPSESSION_LNKLST_ Session(const char* key, char pid, int index = 0) {
  ST_TCPSESSION_LNKLST_ r;
  std::memset(&r, 0, sizeof(r));
  r.m_nIndex = index;
  r.m_chRemoteProcessID = pid;
  r.m_pstrManagerKey = strdup(key);
  std::snprintf(r.m_strManagerIP, sizeof(r.m_strManagerIP), "127.0.0.%d", pid);
  r.m_nManagerPort = 7000 + pid;
  r.m_nConnectType = 2;
  r.m_nConnectFlag = 1;
  r.m_nConnectTime = 1700000000;
  r.m_nEventFlag = 1;
  r.m_nAliveCheck = 0;
  r.m_nAliveResponseCheck = 2;
  r.m_nAliveResponseCheckCount = 9;
  return r;
}

void Add(CTcpSessionList& list, const char* key, char pid, int index = 0) {
  ST_TCPSESSION_LNKLST_ r = Session(key, pid, index);
  ASSERT_EQ(list.fAddNode(&r), 1);
}

// A connected pair of stream sockets: [0] goes into a session's socket, [1] stays here.
struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
  ~SocketPair() {
    if (fd[1] >= 0) close(fd[1]);
  }
  // 1 when the far end was closed (reading gives end of file).
  bool FarEndClosed() const {
    char c;
    return recv(fd[1], &c, 1, MSG_DONTWAIT) == 0;
  }
};

}  // namespace

TEST(TcpSessionList, AddTakesOverKeyAndSocketAndResetsAliveFields) {
  CTcpSessionList list;
  SocketPair pair;
  ST_TCPSESSION_LNKLST_ r = Session("mgr-key", 1, 3);
  r.m_pclClientSocket = new CNClientSocket();
  ASSERT_EQ(r.m_pclClientSocket->fSetSocketFd(pair.fd[0]), 1);
  char* key = r.m_pstrManagerKey;
  CNClientSocket* sock = r.m_pclClientSocket;
  ASSERT_EQ(list.fAddNode(&r), 1);
  EXPECT_EQ(r.m_pstrManagerKey, nullptr);
  EXPECT_EQ(r.m_pclClientSocket, nullptr);

  ST_TCPSESSION_LNKLST_* s = list.fGetNode(const_cast<char*>("mgr-key"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_pstrManagerKey, key);
  EXPECT_EQ(s->m_pclClientSocket, sock);
  EXPECT_EQ(s->m_nIndex, 3);
  EXPECT_STREQ(s->m_strManagerIP, "127.0.0.1");
  EXPECT_EQ(s->m_nManagerPort, 7001);
  EXPECT_EQ(s->m_nConnectTime, 1700000000);
  EXPECT_EQ(s->m_nAliveCheck, 1);
  EXPECT_EQ(s->m_nAliveResponseCheck, 0);
  EXPECT_EQ(s->m_nAliveResponseCheckCount, 0);
  EXPECT_EQ(list.fGetNode(static_cast<char>(1)), s);
  EXPECT_EQ(list.fGetNode(static_cast<char>(2)), nullptr);
  EXPECT_EQ(list.fGetNode(const_cast<char*>("other")), nullptr);

  EXPECT_FALSE(pair.FarEndClosed());
  EXPECT_EQ(list.fDeleteNode(static_cast<char>(1)), 1);  // frees key and socket
  EXPECT_TRUE(pair.FarEndClosed());
  EXPECT_EQ(list.fGetNodeCnt(), 0);
  EXPECT_EQ(list.fDeleteNode(static_cast<char>(1)), 0);
}

TEST(TcpSessionList, EqualKeysStayAndAreRemovedTogether) {
  CTcpSessionList list;
  Add(list, "same", 1);
  Add(list, "other", 2);
  Add(list, "same", 3);
  EXPECT_EQ(list.fGetNodeCnt(), 3);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 1000000000);
  EXPECT_EQ(list.fGetHeadNode()->m_chRemoteProcessID, 1);  // appended in order
  EXPECT_EQ(list.fGetEndNode()->m_chRemoteProcessID, 3);
  // The session's own key text may be what is passed.
  EXPECT_EQ(list.fDeleteNode(list.fGetHeadNode()->m_pstrManagerKey), 1);
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  EXPECT_STREQ(list.fGetHeadNode()->m_pstrManagerKey, "other");
  EXPECT_EQ(list.fDeleteNode(const_cast<char*>("same")), 0);
}

TEST(TcpSessionList, RemovingTheSessionJustWalkedKeepsTheWalk) {
  CTcpSessionList list;
  for (char pid = 1; pid <= 5; ++pid) Add(list, "k", pid);
  std::vector<int> seen;
  ASSERT_EQ(list.fMoveFirst(), 1);
  while (ST_TCPSESSION_LNKLST_* s = list.fMoveNext()) {
    const char pid = s->m_chRemoteProcessID;
    seen.push_back(pid);
    if (pid % 2 == 1) list.fDeleteNode(pid);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list.fGetNodeCnt(), 2);
  EXPECT_EQ(list.fFreeAll(), 2);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
}

TEST(TcpSessionList, EmptyListWalk) {
  CTcpSessionList list;
  EXPECT_EQ(list.fMoveFirst(), 0);
  EXPECT_EQ(list.fMoveNext(), nullptr);
  EXPECT_EQ(list.fMoveLast(), 0);
  EXPECT_EQ(list.fMovePrev(), nullptr);
  EXPECT_EQ(list.fGetNode(), nullptr);
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
}

TEST(TcpSessionList, NextIndexIsTheHighestFreeNumber) {
  struct Row {
    std::vector<int> indexes;
    int next;
  };
  const Row rows[] = {{{}, 1}, {{1, 3}, 2}, {{1, 2, 3}, 4}, {{2}, 1}, {{5, 6}, 3}};
  for (const Row& row : rows) {
    CTcpSessionList list;
    char pid = 1;
    for (int index : row.indexes) Add(list, "k", pid++, index);
    EXPECT_EQ(list.fGetNextIndex(), row.next) << row.indexes.size();
  }
}

TEST(TcpSessionList, DestructorFreesKeysAndSockets) {
  SocketPair pair;
  {
    CTcpSessionList list;
    ST_TCPSESSION_LNKLST_ r = Session("k", 4);
    r.m_pclClientSocket = new CNClientSocket();
    ASSERT_EQ(r.m_pclClientSocket->fSetSocketFd(pair.fd[0]), 1);
    ASSERT_EQ(list.fAddNode(&r), 1);
    Add(list, "k2", 5);
  }
  EXPECT_TRUE(pair.FarEndClosed());  // leaks of the keys would fail the sanitizer run
}
