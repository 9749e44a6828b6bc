// The update tools' tests: a temporary install root with MasterAgent.conf, TAVAgent.conf and
// recording stand-ins of orvanectl, brontaletavchk.sh and Renewswap; the update server
// (update_server.py or nginx) on 127.0.0.1 serving its www folder; signing keys made with
// openssl; and packages made with tar.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ToolTest.h"
#include "common/Clock.h"
#include "support/TempDir.h"

// Kinds of a signing key.
enum class KeyKind { kEd25519, kRsa, kEcdsa };

// A server of the www folder on 127.0.0.1. Ends its process when it goes.
class UpdateServer {
 public:
  // python: update_server.py; otherwise nginx with its own configuration and prefix.
  // idleSeconds (python only, 0 none): a connection that sends no first line for so long closes.
  UpdateServer(const TempDir& dir, const std::string& www, bool python, int idleSeconds = 0);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool Ready() const { return m_port > 0; }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  // Request lines seen (python server only), one a line.
  std::string Requests() const;
  // Progress lines received (python server only), one a line.
  std::string Up() const;
  // Queries of the /agent/ pages (python server only), one a line: the path, then
  // " <key>=<hex of the value>" for each value.
  std::string Queries() const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_requests;
  std::string m_up;
  std::string m_queries;
};

class UpdateTree {
 public:
  explicit UpdateTree(bool python = true, int idleSeconds = 0);
  ~UpdateTree();
  UpdateTree(const UpdateTree&) = delete;
  UpdateTree& operator=(const UpdateTree&) = delete;

  // The install root with its final "/".
  const std::string& Root() const { return m_root; }
  std::string Conf() const { return m_root + "Orvane/conf/MasterAgent.conf"; }
  std::string ToolHome() const { return m_root + "utils/RENEWER/"; }
  const TempDir& Dir() const { return m_dir; }
  UpdateServer& Server() { return *m_server; }

  // Writes MasterAgent.conf: server, home, key, module 1 (id 4, bin type LINUX, version 1.0),
  // master version 1.0, then extra lines.
  void WriteConf(const std::string& extra = "");
  // Writes <root>/<relative> (folders made), mode 0755 for scripts.
  std::string Write(const std::string& relative, const std::string& content, bool script = false) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // A file served at /renewer/<name>.
  void Serve(const std::string& name, const std::string& content) const;
  // A file of the server's folder, at <relative> (folders made).
  void ServeAt(const std::string& relative, const std::string& content) const;
  // A tar package holding one file (name, content) served as /renewer/<package>; returns its bytes.
  std::string ServeTar(const std::string& package, const std::string& file, const std::string& content) const;
  // The lines the recording stand-ins wrote ("orvanectl -stop", "brontaletavchk.sh NAME", ...).
  std::string Scripts() const { return Read("scripts.log"); }
  // Pids the process-name stand-in prints for a name, one a line.
  void PsOutput(const std::string& name, const std::string& lines) const;

  // A key pair of the kind in the test folder; returns the public key's PEM path.
  std::string MakeKey(KeyKind kind, const std::string& tag = "key");
  // Signs /renewer/<name> with the key made last and serves "<name>.sig".
  void Sign(const std::string& name) const;

  // The log of the tool (update.log or update_2.log).
  std::string Log(const std::string& name = "update.log") const { return Read("utils/RENEWER/" + name); }

 private:
  TempDir m_dir;
  std::string m_root;
  std::string m_www;
  std::string m_privateKey;
  UpdateServer* m_server = nullptr;
};

// A process clock whose sleeps return at once, and the current folder put back; for in-process
// runs of the update procedure.
class InstantSleeps {
 public:
  InstantSleeps();
  ~InstantSleeps();
  InstantSleeps(const InstantSleeps&) = delete;
  InstantSleeps& operator=(const InstantSleeps&) = delete;

 private:
  class Clock : public CClockSource {
   public:
    void now(struct timeval* tv) override;
    void sleepUs(long us) override;
  };
  Clock m_clock;
  std::string m_cwd;
};

// Reaps the children that came back to this process (a subreaper) until none is left but
// except, for up to seconds. True when none is left.
bool ReapChildrenBut(pid_t except, int seconds);

// The test's own shell lines (ToolTest.h).
using tooltest::Sh;
