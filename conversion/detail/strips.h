#pragma once

// Row walks that a team of workers can share. A pass over `count` rows calls its body with
// ranges of rows; on a thread that is no worker the body gets all rows at once, so every
// kernel called on its own converts the whole frame. A worker of a ParallelConverter gets
// its share of the rows, and every pass ends when all workers have finished it, so the
// next pass of a kernel (a fill after a placement, a flip after a fill, the colour pass)
// finds the whole frame done.
//
// A pass that works in place and reads rows on either side of those it writes names that
// halo: its rows are then cut into strips run in phases, so that no two strips run at the
// same time where one writes a row the other reads. Such a pass must read only what the
// passes before it left (the placed samples), never what it writes itself, since a strip
// may meet its neighbours' rows finished or not.

#include <cstdint>

namespace vobx::detail {

struct RowRange {
    int begin;
    int end;
};

// The team of one ParallelConverter; its workers meet at its barrier.
class StripTeam {
  public:
    // Blocks until every worker of the team has called it.
    virtual void meet() = 0;

  protected:
    ~StripTeam() = default;
};

// The share of one worker: which of how many.
struct StripShare {
    StripTeam* team;
    int worker;
    int workers;
};

// The share of the calling thread, nullptr when it is no worker.
const StripShare* currentShare();

// Makes the calling thread a worker with that share (nullptr: no worker again).
void setCurrentShare(const StripShare* share);

using RowPass = void (*)(void* pass, RowRange rows);

// The calling worker's strips of rows [0, count), phase by phase as the halo asks, each
// phase ended at the team's barrier.
void runShare(const StripShare& share, int count, int halo, RowPass run, void* pass);

// Calls pass(rows) over rows [0, count): all at once on a thread that is no worker, else
// over this worker's share. `halo` is the number of rows an in-place pass reads on either
// side of the rows it writes; 0 for passes that write rows nobody else reads.
template <class Pass>
void forRows(int count, int halo, Pass&& pass) {
    const StripShare* share = currentShare();
    if (!share) {
        pass(RowRange{0, count});
        return;
    }
    runShare(
        *share, count, halo, [](void* p, RowRange rows) { (*static_cast<Pass*>(p))(rows); },
        const_cast<void*>(static_cast<const void*>(&pass)));
}

// Calls pass() once: on a worker, the first worker runs it while the others wait. For
// short passes whose order matters across the frame (walks along its sides).
template <class Pass>
void onOneWorker(Pass&& pass) {
    const StripShare* share = currentShare();
    if (!share) {
        pass();
        return;
    }
    if (share->worker == 0) {
        pass();
    }
    share->team->meet();
}

}  // namespace vobx::detail
