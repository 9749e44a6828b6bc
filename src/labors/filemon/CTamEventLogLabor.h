// CTamEventLogLabor: the customer event-log labor, code "4.59". It follows the comma-separated
// event logs a customer's applications write (listed in their own configuration file), turns
// every new line into a graded event text and raises the texts as user events "tamro_event"
// ("4.27.1.0" to "4.27.3.0"). A reading thread fills at most 30 texts, then waits until a
// performance round has handed them over, so a burst of lines is paced by the rounds.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "common/StopNap.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CLogFileList;
struct _ST_LOGFILE_INFO;

// 1 once the reading thread was started (cleared again when it could not start).
extern std::atomic<int> g_nTamEvsendThStatus;

constexpr int D_TAM_SLOTS = 30;
constexpr int D_TAM_SLOT_LEN = 512;

// Owns the rows and the reading thread. Threads: the main thread runs the contract operations;
// the reading thread runs the passes. The texts pass between them through m_nDataSendFlag
// alone: the reading thread touches m_vstrSlots and m_nSlotCount only while it is 0, the
// performance round only while it is 1. The rows are the reading thread's once it runs.
class CTamEventLogLabor : public CLaborAbstract, public CLaborTcpLink, public CLaborPropLink {
 public:
  CTamEventLogLabor();
  ~CTamEventLogLabor() override;
  CTamEventLogLabor(const CTamEventLogLabor&) = delete;
  CTamEventLogLabor& operator=(const CTamEventLogLabor&) = delete;

  // First round: reads the configuration and removes the locale files; starts the reading
  // thread unless it was started. 1.
  int fINVGatherStart(CQapData* msg) override;
  // Hands the waiting texts over as bindings of the round's event message. 1.
  int fTAVGatherStart(CQapData* msg) override;
  // The labor owns no identifier: -1 (no record; no binding taken).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Reads the configuration file into rows. 1 read, -1 the file could not be loaded.
  int fGetConfInfo();
  // One reading pass over all rows. 1.
  int fTamGatherLog();
  // Turns one line into the next text. 1; 0 when the 30 texts are full (nothing kept).
  int fParseStatsMsg(const char* line);
  // Moves fd to the row's read position. 1 new data, -2 nothing new, -1 the file's status
  // could not be read.
  int fFilePointSeek(_ST_LOGFILE_INFO* row, int fd);
  // Starts the reading thread. 1 started; -1 it could not start (status cleared, the next
  // inventory round tries again).
  int fStartThread();
  // Stops and joins the reading thread. 1.
  int fStopThread();

  CLogFileList* fGetLogFileList() { return m_pclLogFileList; }
  int fGetSlotCount() const { return m_nSlotCount; }
  const char* fGetSlot(int i) const { return i >= 0 && i < D_TAM_SLOTS ? m_vstrSlots[i] : ""; }

  // Where the labor reads and what it removes, relative to the agent's bin folder; tests point
  // them into their own tree.
  std::string m_strConfPath = "../../utils/TAMRO_EVENT_LOG/config";
  std::string m_strLocaleFiles[2] = {"./locale.txt", "../../TAVAgent/bin/locale.txt"};
  // Pauses: after every 800 pieces of a row, between passes, and each step of a wait for the
  // hand-over. Tests and benchmarks shorten them; m_bHandOver false fills and clears the texts
  // without waiting for a round (the benchmark's read-and-parse).
  long m_lPieceNapUs = 1000000;
  long m_lPassNapUs = 5000000;
  long m_lWaitStepUs = 500000;
  bool m_bHandOver = true;
  // 1 while filled texts wait for a performance round.
  std::atomic<int> m_nDataSendFlag{0};
  int m_nLogType = 0;
  int m_nCheckType = 0;
  int m_nHostIsFlag = 0;

 private:
  // Waits until the texts were handed over (or the thread is asked to stop); line is the log
  // line written every 30 steps. true handed over, false stopping.
  bool fWaitHandOver(const char* line);
  // Sleeps us (a stop ends the sleep at once); false when the thread is asked to stop.
  bool fNap(long us);
  // Reads one row's file from its position; the rows of the same pattern share its offset.
  void fReadRow(_ST_LOGFILE_INFO* row, int fd);
  void fThreadLoop();
  // Empties the filled texts (the others are empty already) and the count.
  void fClearSlots();
  void fRemoveLocaleFile(const std::string& path);

  CLogFileList* m_pclLogFileList = nullptr;
  char m_vstrSlots[D_TAM_SLOTS][D_TAM_SLOT_LEN] = {};
  int m_nSlotCount = 0;
  int m_nFirstFlag = 0;
  std::thread m_thReader;
  std::atomic<bool> m_bStop{false};
  CStopNap m_clNap;  // the reading thread's pauses; fStopThread ends them
};
