// The update procedure as one table: each row lays out a server folder, a configuration and
// an installed list, runs one update program (in this process with instant sleeps, or as the
// built program for the fallback chain) and checks the log, the progress lines, the recorded
// stand-ins and the files left.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/Poll.h"
#include "tools/renewer/CRenewer.h"

namespace {

constexpr const char* kKey = "update-test-key-3141";
const std::string kList = "[LINUX_ALL]\nF|4|2.0|TAVAgent|\nF|2|2.5|Orvane|\n";

// The procedure with the start of the next program recorded instead of done.
class TestRenewer : public CRenewer {
 public:
  using CRenewer::CRenewer;
  int fStartNext(const char* program) override {
    m_strNext = program;
    return 1;
  }
  std::string m_strNext;
};

struct RenewerCase {
  std::string name;
  const ST_RENEWER_VARIANT* variant;
  std::function<void(UpdateTree&)> setup;
  std::vector<std::string> logHas;  // texts in the tool's log
  std::vector<std::string> upHas;   // texts in the progress lines the server received
  bool restarts;                    // the master agent was stopped and started again
  std::string next;                 // the program started next ("" none; "program" run for real)
  std::function<void(UpdateTree&)> check;
  bool nginx = false;  // nginx serves the folder instead of update_server.py
};

std::ostream& operator<<(std::ostream& out, const RenewerCase& c) { return out << c.name; }

// The request lines the server saw, progress lines left out.
std::string Fetches(UpdateTree& t) {
  std::string out;
  for (const std::string& line : tooltest::Lines(t.Server().Requests())) {
    if (line.rfind("UP /", 0) != 0) out += line + "\n";
  }
  return out;
}

// The default update: packages for ids 4 and 2, each adding a marker file to the root.
void ServeUpdate(UpdateTree& t, const std::string& list = kList) {
  t.Serve("update_list.txt", list);
  t.ServeTar("TAVAgent_LINUX.tar", "marker4.txt", "agent 4 package\n");
  t.ServeTar("Orvane_LINUX.tar", "marker2.txt", "agent 2 package\n");
}

void SignUpdate(UpdateTree& t) {
  for (const char* f : {"update_list.txt", "TAVAgent_LINUX.tar", "Orvane_LINUX.tar"}) t.Sign(f);
}

void Installed(UpdateTree& t, const std::string& list) { t.Write("utils/RENEWER/update_list.txt", list); }

// What a full update leaves: both packages unpacked and gone, versions written, the list installed.
void CheckInstalled(UpdateTree& t) {
  EXPECT_EQ(t.Read("marker4.txt"), "agent 4 package\n");
  EXPECT_EQ(t.Read("marker2.txt"), "agent 2 package\n");
  EXPECT_FALSE(t.Exists("TAVAgent_LINUX.tar"));
  EXPECT_FALSE(t.Exists("Orvane_LINUX.tar"));
  const std::string conf = t.Read("Orvane/conf/MasterAgent.conf");
  EXPECT_NE(conf.find("MODULE1_AGENT_VERSION=2.0\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("MASTER_AGENT_VERSION=2.5\n"), std::string::npos) << conf;
  EXPECT_EQ(t.Read("utils/RENEWER/update_list.txt"), kList);
  EXPECT_FALSE(t.Exists("utils/RENEWER/update_list_new.txt"));
}

void CheckNothingFetchedOrChanged(UpdateTree& t) {
  EXPECT_FALSE(t.Exists("marker4.txt"));
  EXPECT_EQ(t.Read("Orvane/conf/MasterAgent.conf").find("VERSION=2"), std::string::npos);
}

std::function<void(UpdateTree&)> Signed(KeyKind kind) {
  return [kind](UpdateTree& t) {
    const std::string pub = t.MakeKey(kind);
    t.WriteConf("AUTO_UPGRADE_VERIFY_KEY=" + pub + "\n");
    ServeUpdate(t);
    SignUpdate(t);
  };
}

const RenewerCase kCases[] = {
    {"FirstRunInstallsEveryEntry", &g_stRenewer3, [](UpdateTree& t) { ServeUpdate(t); },
     {"update ..gogo ->starting down", "check version [ID:4] <--> [Version:2.0]", "ProcName=TAV_TEST",
      "ProcName=ORV_TEST", "agent start! part", "END"},
     {"(update-test-key-3141)UPDATE_END"}, true, "",
     [](UpdateTree& t) {
       CheckInstalled(t);
       EXPECT_EQ(t.Read("utils/RENEWER/renewer.end"), "Auto Update End.");
       const std::string s = t.Scripts();
       EXPECT_NE(s.find("brontaletavchk.sh TAV_TEST\nbrontaletavchk.sh ORV_TEST\n"), std::string::npos) << s;
     }},
    {"UnchangedVersionsStopNothing", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t);
       Installed(t, kList);
     },
     {"update not necessary(down part)", "tar-extract part", "END"}, {"(update-test-key-3141)N/N_END"}, false, "",
     [](UpdateTree& t) {
       CheckNothingFetchedOrChanged(t);
       EXPECT_EQ(t.Read("utils/RENEWER/renewer.end"), "Auto Update End.");
     }},
    {"ShorterServerVersionIsAPrefixSoUnchanged", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t, "[LINUX_ALL]\nF|4|1.2|TAVAgent|\n");
       Installed(t, "[LINUX_ALL]\nF|4|1.2.3|TAVAgent|\n");
     },
     {"update not necessary(down part)"}, {}, false, "", nullptr},
    {"LongerServerVersionIsChanged", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t, "[LINUX_ALL]\nF|4|1.2.3|TAVAgent|\n");
       Installed(t, "[LINUX_ALL]\nF|4|1.2|TAVAgent|\n");
     },
     {"update ..gogo ->starting down", "check version [ID:4] <--> [Version:1.2.3]"}, {}, true, "", nullptr},
    {"ForceFlagInstallsTheSameVersion", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t, "[LINUX_ALL]\nT|4|1.0|TAVAgent|\n");
       Installed(t, "[LINUX_ALL]\nT|4|1.0|TAVAgent|\n");
     },
     {"update ..gogo ->starting down"}, {}, true, "", [](UpdateTree& t) { EXPECT_TRUE(t.Exists("marker4.txt")); }},
    {"InstalledSectionWithoutTheIdInstalls", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t, "[LINUX_ALL]\nF|4|1.0|TAVAgent|\n");
       Installed(t, "[LINUX_ALL]\nF|2|1.0|Orvane|\n");
     },
     {"update ..gogo ->starting down"}, {}, true, "", nullptr},
    {"SectionKeyIsComparedAsAPrefix", &g_stRenewer3,
     [](UpdateTree& t) { ServeUpdate(t, "[LINUX_ALL_OLD]\nF|4|2.0|TAVAgent|\n[LINUX_ALL]\nF|2|2.5|Orvane|\n"); },
     {"download(POST /renewer/TAVAgent_LINUX.tar HTTP/1.0"}, {}, true, "",
     [](UpdateTree& t) {
       EXPECT_TRUE(t.Exists("marker4.txt"));
       EXPECT_FALSE(t.Exists("marker2.txt"));
     }},
    {"NoModuleKeysTakesNoEntry", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t);
       t.Write("Orvane/conf/MasterAgent.conf", "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" +
                                                   std::to_string(t.Server().Port()) + "\nMASTER_AGENT_HOME_PATH=" +
                                                   t.Root() + "Orvane/\nMASTER_AGENT_KEY=" + kKey + "\n");
     },
     {"fCheckListFile [no OS-list(LINUX_ALL) found in update_list_new.txt]"},
     {",fCheckListFile [no OS-list(LINUX_ALL) found in update_list_new.txt]"}, false, "", CheckNothingFetchedOrChanged},
    {"UnknownIdIsDropped", &g_stRenewer3,
     [](UpdateTree& t) { ServeUpdate(t, "[LINUX_ALL]\nF|7|2.0|Other|\nF|4|2.0|TAVAgent|\n"); },
     {"update ..gogo ->starting down"}, {}, true, "",
     [](UpdateTree& t) { EXPECT_EQ(t.Server().Requests().find("Other"), std::string::npos); }},
    {"UnsafePackageNamesAreDropped", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t, "[LINUX_ALL]\nF|99|2.0|.|\nF|99|2.0|..|\nF|99|2.0|a b|\nF|4|2.0|../x|\nF|99|2.0|NoBar\n"
                      "F|99|2.0|update.log|\nF|99|2.0|Renewer|\nF|99|2.0|x\x01y|\n");
     },
     {"fCheckListFile [no OS-list(LINUX_ALL) found"}, {}, false, "",
     [](UpdateTree& t) { EXPECT_EQ(tooltest::Lines(Fetches(t)).size(), 1u) << Fetches(t); }},
    {"DownloadFailureStopsNothing", &g_stRenewer3,
     [](UpdateTree& t) {
       t.Serve("update_list.txt", kList);
       t.ServeTar("Orvane_LINUX.tar", "marker2.txt", "x");
     },
     {"fCheckFileOK no file in server, permission(" }, {",fCheckFileOK no file in server"}, false, "",
     CheckNothingFetchedOrChanged},
    {"OwnPackageRestartsWithoutVersionWriteBack", &g_stRenewer3,
     [](UpdateTree& t) {
       t.Serve("update_list.txt", "[LINUX_ALL]\nF|99|2.0|Renewer_pkg.tar|\n");
       t.ServeTar("Renewer_pkg.tar", "Renewer_", "new tool\n");
     },
     {"check DownFileName[Renewer_pkg.tar] <--> [Renewer]"}, {"UPDATE_END"}, true, "",
     [](UpdateTree& t) {
       EXPECT_EQ(t.Log().find("check version"), std::string::npos);
       EXPECT_EQ(t.Read("utils/RENEWER/Renewer_"), "new tool\n");
       EXPECT_NE(t.Scripts().find("Renewswap " + t.ToolHome() + "Renewer_ " + t.ToolHome() + "Renewer\n"),
                 std::string::npos)
           << t.Scripts();
     }},
    {"PackageThatIsNoTarIsStillRemoved", &g_stRenewer3,
     [](UpdateTree& t) {
       t.Serve("update_list.txt", "[LINUX_ALL]\nF|4|2.0|TAVAgent|\n");
       t.Serve("TAVAgent_LINUX.tar", std::string(2000, 'z'));
     },
     {"tar-extract part", "END"}, {}, true, "",
     [](UpdateTree& t) {
       EXPECT_FALSE(t.Exists("TAVAgent_LINUX.tar"));
       EXPECT_EQ(t.Log().find("fTarExtract("), std::string::npos);
     }},
    {"OnlyThirtyEntriesAreTaken", &g_stRenewer3,
     [](UpdateTree& t) {
       std::string list = "[LINUX_ALL]\n";
       for (int i = 1; i <= 31; ++i) {
         const std::string name = "p" + std::to_string(100 + i);
         list += "F|99|1.0|" + name + "|\n";
         t.Serve(name, "not a tar " + name);
       }
       t.Serve("update_list.txt", list);
     },
     {"update ..gogo ->starting down"}, {}, true, "",
     [](UpdateTree& t) {
       const std::string r = t.Server().Requests();
       EXPECT_NE(r.find("/renewer/p130 "), std::string::npos);
       EXPECT_EQ(r.find("/renewer/p131 "), std::string::npos);
     }},
    {"SmallReplyWith404AnywhereIsMissing", &g_stRenewer3,
     [](UpdateTree& t) { ServeUpdate(t, "[LINUX_ALL]\nF|4|1.404|TAVAgent|\n"); },
     {"fCheckFileOK failed[no file in server, permission("}, {}, false, "", nullptr},
    {"Renewer09ListMissingMovesToRenewer3", &g_stRenewer, [](UpdateTree&) {},
     {"fCheckFileOK failed[no file in server, permission(", "Renewer3 exe"}, {}, false, "Renewer3",
     [](UpdateTree& t) { EXPECT_EQ(Fetches(t), "GET /renewer/update_list.txt\n"); }},
    {"RenewerForbiddenListMovesToRenewer2", &g_stRenewer,
     [](UpdateTree& t) { t.Serve("update_list.txt", "[OTHER_OS]\n403 Forbidden\n"); },
     {"fCheckListFile [no OS-list(LINUX_ALL) found", "Renewer2 exe"}, {}, false, "Renewer2", nullptr},
    {"Renewer3ForbiddenListMovesToRenewer2", &g_stRenewer3,
     [](UpdateTree& t) { t.Serve("update_list.txt", "[OTHER_OS]\n403 Forbidden\n"); }, {"Renewer2 exe"}, {}, false,
     "Renewer2", nullptr},
    {"Renewer2NeverFallsBack", &g_stRenewer2,
     [](UpdateTree& t) { t.Serve("update_list.txt", "[OTHER_OS]\n403 Forbidden\n"); },
     {"OS=LINUX3.x", "fCheckListFile [no OS-list(LINUX3.x) found"}, {}, false, "", nullptr},
    {"Renewer2StoresATarWithoutItsHeader", &g_stRenewer2,
     [](UpdateTree& t) { ServeUpdate(t, "[LINUX3.x]\nF|4|2.0|TAVAgent|\n"); },
     {"update ..gogo ->starting down"}, {}, true, "",
     [](UpdateTree& t) {
       EXPECT_EQ(t.Read("marker4.txt"), "agent 4 package\n");
       // Its list is stored with the reply's header, as it always was.
       EXPECT_EQ(t.Read("utils/RENEWER/update_list.txt").rfind("HTTP/1.0 200", 0), 0u);
     }},
    {"Ed25519SignedUpdateInstalls", &g_stRenewer3, Signed(KeyKind::kEd25519), {"update ..gogo ->starting down"}, {},
     true, "",
     [](UpdateTree& t) {
       CheckInstalled(t);
       EXPECT_NE(t.Server().Requests().find("POST /renewer/TAVAgent_LINUX.tar.sig HTTP/1.0"), std::string::npos);
       EXPECT_EQ(t.Log().find("not verified"), std::string::npos);
       EXPECT_FALSE(t.Exists("TAVAgent_LINUX.tar.sig"));
     }},
    {"RsaSignedUpdateInstalls", &g_stRenewer3, Signed(KeyKind::kRsa), {"update ..gogo ->starting down"}, {}, true, "",
     CheckInstalled},
    {"EcdsaSignedUpdateInstalls", &g_stRenewer3, Signed(KeyKind::kEcdsa), {"update ..gogo ->starting down"}, {}, true,
     "", CheckInstalled},
    {"Renewer2SignedUpdateSkipsStoredHeaders", &g_stRenewer2,
     [](UpdateTree& t) {
       t.WriteConf("AUTO_UPGRADE_VERIFY_KEY=" + t.MakeKey(KeyKind::kEd25519) + "\n");
       ServeUpdate(t, "[LINUX3.x]\nF|4|2.0|TAVAgent|\n");
       t.Sign("update_list.txt");
       t.Sign("TAVAgent_LINUX.tar");
     },
     {"update ..gogo ->starting down"}, {}, true, "", nullptr},
    {"BadListSignatureStopsNothing", &g_stRenewer3,
     [](UpdateTree& t) {
       Signed(KeyKind::kEd25519)(t);
       t.Serve("update_list.txt", kList + "F|99|1.0|extra|\n");
     },
     {"fVerify failed("}, {",fVerify failed("}, false, "",
     [](UpdateTree& t) {
       EXPECT_NE(t.Log().find("fVerify failed(" + t.ToolHome() + "update_list_new.txt)"), std::string::npos);
       EXPECT_FALSE(t.Exists("utils/RENEWER/update_list_new.txt"));
       EXPECT_EQ(t.Server().Requests().find("TAVAgent_LINUX.tar"), std::string::npos);
       CheckNothingFetchedOrChanged(t);
     }},
    {"BadPackageSignatureStopsNothing", &g_stRenewer3,
     [](UpdateTree& t) {
       Signed(KeyKind::kEcdsa)(t);
       t.ServeTar("Orvane_LINUX.tar", "marker2.txt", "changed after signing\n");
     },
     {"fVerify failed("}, {}, false, "",
     [](UpdateTree& t) {
       EXPECT_NE(t.Log().find("fVerify failed(" + t.Root() + "Orvane_LINUX.tar)"), std::string::npos);
       EXPECT_FALSE(t.Exists("Orvane_LINUX.tar"));
       EXPECT_FALSE(t.Exists("marker2.txt"));
     }},
    {"MissingSignatureFails", &g_stRenewer3,
     [](UpdateTree& t) {
       Signed(KeyKind::kEd25519)(t);
       ::unlink((t.Dir().file("www/renewer/TAVAgent_LINUX.tar.sig")).c_str());
     },
     {"fVerify failed("}, {}, false, "", CheckNothingFetchedOrChanged},
    {"UnreadableKeyFailsBeforeAnyFetch", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t);
       t.WriteConf("AUTO_UPGRADE_VERIFY_KEY=" + t.Dir().file("missing.pub") + "\n");
     },
     {"fVerify failed("}, {"missing.pub)"}, false, "",
     [](UpdateTree& t) { EXPECT_EQ(t.Server().Requests().find("/renewer/"), std::string::npos); }},
    {"RelativeKeyFailsBeforeAnyFetch", &g_stRenewer3,
     [](UpdateTree& t) {
       ServeUpdate(t);
       t.WriteConf("AUTO_UPGRADE_VERIFY_KEY=keys/update.pub\n");
     },
     {"fVerify failed(keys/update.pub)"}, {}, false, "",
     [](UpdateTree& t) { EXPECT_EQ(t.Server().Requests().find("/renewer/"), std::string::npos); }},
    {"NoKeyLogsTheWarningOnly", &g_stRenewer3, [](UpdateTree& t) { ServeUpdate(t); }, {}, {}, true, "",
     [](UpdateTree& t) {
       const std::vector<std::string> lines = tooltest::Lines(t.Log());
       ASSERT_GE(lines.size(), 2u);
       EXPECT_EQ(lines[0], "HOME=" + t.Root());
       EXPECT_EQ(lines[1], "packages not verified: AUTO_UPGRADE_VERIFY_KEY not set");
       EXPECT_EQ(t.Server().Up().find("not verified"), std::string::npos);
       EXPECT_EQ(t.Server().Requests().find(".sig"), std::string::npos);
     }},
    {"NginxServesAnUpdate", &g_stRenewer3, Signed(KeyKind::kEd25519), {"update ..gogo ->starting down"}, {}, true, "",
     CheckInstalled, true},
    {"NginxTarForRenewer2WithoutItsHeader", &g_stRenewer2,
     [](UpdateTree& t) { ServeUpdate(t, "[LINUX3.x]\nF|4|2.0|TAVAgent|\n"); }, {"update ..gogo ->starting down"}, {},
     true, "", [](UpdateTree& t) { EXPECT_EQ(t.Read("marker4.txt"), "agent 4 package\n"); }, true},
    {"ProgramChainRenewerToRenewer3", &g_stRenewer, [](UpdateTree&) {},
     {"HOME=", "fCheckFileOK failed[no file in server"}, {}, false, "program",
     [](UpdateTree& t) {
       // Renewer3 took over and asked again with HTTP/1.0; its log replaced Renewer's.
       EXPECT_EQ(Fetches(t), "GET /renewer/update_list.txt\nPOST /renewer/update_list.txt HTTP/1.0\\r\n");
     }},
    {"ProgramChainRenewer3ToRenewer2", &g_stRenewer3,
     [](UpdateTree& t) { t.Serve("update_list.txt", "[OTHER_OS]\n403 Forbidden\n"); }, {"Renewer2 exe"}, {}, false,
     "program",
     [](UpdateTree& t) {
       EXPECT_TRUE(WaitUntil([&] { return t.Log("update_2.log").find("no OS-list(LINUX3.x)") != std::string::npos; },
                             20))
           << t.Log("update_2.log");
       EXPECT_NE(t.Server().Requests().find("POST /renewer/update_list.txt HTTP/1.1"), std::string::npos);
     }},
};

class RenewerTable : public ::testing::TestWithParam<RenewerCase> {};

// Runs the program in the tool home of the tree and waits, as its subreaper, until every
// process of the chain has ended.
void RunProgram(UpdateTree& t, const ST_RENEWER_VARIANT* variant, const std::vector<std::string>& env) {
  const char* file = variant == &g_stRenewer ? "Renewer" : variant == &g_stRenewer2 ? "Renewer2" : "Renewer3";
  const pid_t pid = tooltest::Start({t.ToolHome() + file, t.Conf()}, t.Root() + "Orvane/bin",
                                    t.Dir().file("program.err"), env);
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 10, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  // The forked workers come back to this process; every one ends by itself.
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 30));
}

TEST_P(RenewerTable, Runs) {
  const RenewerCase& c = GetParam();
  if (c.nginx && Sh("command -v nginx > /dev/null") != 0) GTEST_SKIP() << "nginx is not installed";
  UpdateTree t(!c.nginx);
  ASSERT_TRUE(t.Server().Ready());
  t.WriteConf();
  // Renewer2's compiler: a stand-in "gcc" first on the search path.
  t.Write("gccbin/gcc", "#!/bin/sh\necho 'gcc (GCC) 4.1.2 20080704 (Red Hat 4.1.2-55)'\n", true);
  const std::string path = "PATH=" + t.Root() + "gccbin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  if (c.setup) c.setup(t);
  std::string logName = c.variant == &g_stRenewer2 ? "update_2.log" : "update.log";
  if (c.next == "program") {
    for (const char* p : {ORV_RENEWER, ORV_RENEWER2, ORV_RENEWER3}) {
      const std::string name = std::string(p).substr(std::string(p).rfind('/') + 1);
      ASSERT_EQ(::symlink(p, (t.ToolHome() + name).c_str()), 0);
    }
    RunProgram(t, c.variant, {path});
  } else {
    ::setenv("PATH", path.c_str() + 5, 1);
    TestRenewer r(*c.variant);
    {
      InstantSleeps sleeps;
      r.fRunUpdate(t.Conf().c_str());
    }
    EXPECT_EQ(r.m_strNext, c.next);
  }
  const std::string log = t.Log(logName);
  for (const std::string& text : c.logHas) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  EXPECT_TRUE(WaitUntil([&] {
    const std::string up = t.Server().Up();
    for (const std::string& text : c.upHas) {
      if (up.find(text) == std::string::npos) return false;
    }
    return true;
  }, 5)) << t.Server().Up();
  const std::string scripts = t.Scripts();
  if (c.restarts) {
    EXPECT_NE(scripts.find("orvanectl -stop\n"), std::string::npos) << scripts;
    EXPECT_NE(scripts.find("orvanectl -start\n"), std::string::npos) << scripts;
  } else {
    EXPECT_EQ(scripts.find("orvanectl"), std::string::npos) << scripts;
  }
  // The master agent's key reaches the server only.
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  if (c.check) c.check(t);
}

INSTANTIATE_TEST_SUITE_P(Table, RenewerTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RenewerCase>& i) { return i.param.name; });

// The kill after the stop: only whole decimal pids above 1 that are not the tool's own.
TEST(RenewerKill, KillsOnlyWholePidsAboveOne) {
  UpdateTree t;
  t.WriteConf();
  const pid_t victim = ::fork();
  if (victim == 0) {
    ::pause();
    ::_exit(0);
  }
  t.PsOutput("TAV_TEST", "\n0\n-1\n1\n" + std::to_string(::getpid()) + "\n12x\n 7\n" + std::to_string(victim) + "\n");
  TestRenewer r(g_stRenewer3);
  {
    InstantSleeps sleeps;
    ASSERT_EQ(r.fGetServerInfo(t.Conf().c_str()), 1);
    char root[128];
    ASSERT_EQ(CRenewer::fGetMasPath(t.Conf().c_str(), root, sizeof(root)), 1);
    r.m_strRoot = root;
    ASSERT_EQ(r.fSetToolHome(root), 1);
    ASSERT_EQ(r.fMakeConf(root), 1);
    ASSERT_EQ(r.fSaveProcName(), 1);
    ASSERT_EQ(r.fStopAgentCmd("2"), 1);
    EXPECT_EQ(r.fStopAgentCmdPS(), 1);
  }
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(victim, 10, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string log = t.Log();
  for (const char* refused : {"kill refused[]", "kill refused[0]", "kill refused[-1]", "kill refused[1]",
                              "kill refused[12x]", "kill refused[ 7]"}) {
    EXPECT_NE(log.find(refused), std::string::npos) << refused << "\n" << log;
  }
  EXPECT_NE(log.find("kill refused[" + std::to_string(::getpid()) + "]"), std::string::npos);
}

}  // namespace
