// CDINVInfoGatherUnit: the monitoring agent's inventory gather unit "IGU". It owns every labor
// of the agent (the labor registry: creation, settings, the shared labor list, the push queue
// hand-out, release) and runs the inventory gather pass that writes each labor's ".inv" file
// and sends the bindings the labors raised as one event.
#pragma once

#include "common/MessageQueue.h"
#include "tavagent/GatherOutput.h"
#include "unit/CInfoGatherUnit.h"

class CConfManager;
class CDTCPManagerUnit;

// Number of labors the registry creates, and of those it enters into the labor list.
constexpr int D_LABOR_CREATED = 43;
constexpr int D_LABOR_LISTED = 41;

// Owns: the labors (one slot per row of the registry table, in creation order) and the labor
// list (kept in the base). Not owned: the configuration handles. Everything runs in the main
// thread: initialisation before the main loop, then "GATHER" from the main loop and
// single-labor passes from the event unit. The labors' own threads never touch the unit.
class CDINVInfoGatherUnit : public CInfoGatherUnit {
 public:
  // Code "IGU"; no labors, no list, no configuration handles; run type 1.
  CDINVInfoGatherUnit();
  // Releases the labors and the list (see fReleaseLabors).
  ~CDINVInfoGatherUnit() override;

  // The registry: needs "TMU" among this unit's registered units and "TAVAgent.conf" in pm
  // (else 0, nothing created); creates and sets up the 43 labors, builds the list of 41,
  // reads GATHERRUNTYPE and lets the gather-set labor apply the saved settings. Returns 41
  // when "ManagerInfo.conf" is registered, else 0.
  int fDInitUnit(CPropManager* pm) override;
  // Enters the listed labors into the list by labor id; 41 (refused adds are ignored).
  int fAddLaborList();
  // Gives the push queue to every listed labor: 1; -1 with no list or an empty list.
  int fSetMessageQ(Queue<MessageQData*>* queue);

  // The inventory pass over every listed labor (labor null) or over one labor: due inventory
  // gathers and the performance gathers run, each labor that gathered inventory has its
  // ".inv" file rewritten, and the event bindings raised go to the managers. Returns the last
  // labor's result (its inventory result, or the file result when its file was written); 0
  // when there is no list or it is empty.
  int fDInfoGather(CLaborAbstract* labor) override;
  // Writes the labor's inventory file (gather flag 1; in print mode also 3). 1 when the file
  // was opened, 0 when the labor is missing or the file can't be created.
  int fOidWrite(CLaborAbstract* labor);

  // The created labor of a registry row (0 to 42, in creation order), or null.
  CLaborAbstract* fGetLabor(int row) const {
    return row >= 0 && row < D_LABOR_CREATED ? m_pclLabors[row] : nullptr;
  }
  int fGetGtrRunType() const { return m_nGtrRunType; }

  CConfManager* m_pclConfManager = nullptr;       // "TAVAgent.conf"
  CConfManager* m_pclMInfoConfManager = nullptr;  // "ManagerInfo.conf"

  // What the registry table's set-up steps hand to a labor (defined with the table).
  struct Context;

 private:
  // Deletes the labors it may delete and clears every slot, then deletes the list.
  void fReleaseLabors();
  // One labor's step of the pass; stores its result in *last unless the labor was skipped.
  void fGatherOne(CLaborAbstract* labor, CQapData* msg, int* last);

  CLaborAbstract* m_pclLabors[D_LABOR_CREATED] = {};
  int m_nGtrRunType = 1;
  CGatherEventSender m_clEventSender;
};
