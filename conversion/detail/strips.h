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
//
// The last pass of a conversion names itself with forLastRows: where the caller asked for work
// on the finished rows (the colour pass), that work follows the pass band by band, while the
// band is still in the core's cache, instead of crossing the whole frame again. Rows that a
// later band or a neighbouring strip still reads (the halo) are held back until it has.

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Work on finished output rows: run(context, begin, end) is called once for every buffer row
// in [begin, end), after the last pass has written and no pass reads that row any more.
struct RowFinish {
    void (*run)(void* context, int begin, int end);
    void* context;
    std::size_t rowBytes;  // of a buffer row: it sets the band height
    bool applied;          // set once the last pass has run it over the rows of this thread
};

// The finishing work of the calling thread's conversion, nullptr when there is none.
RowFinish* currentFinish();
void setCurrentFinish(RowFinish* finish);

// Bytes of output rows a band holds; 0 restores the default. For tests that want bands of a
// few rows on small frames.
void setBandBytes(std::size_t bytes);

// Where row r of a last pass lands in the buffer of `count` rows: row r, row count - 1 - r,
// or for a pass over pairs of rows (a vertical flip in place) rows r and 2 * count - 1 - r.
enum class RowOrder { kSame, kReversed, kPairs };

// The last pass with its finishing work: pass(rows) over the rows of this thread in bands,
// each band followed by finish over the buffer rows it completed.
void runLast(const StripShare* share, int count, int halo, RowOrder order, RowPass run, void* pass,
             RowFinish& finish);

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
        *share, count, halo,
        [](void* p, RowRange rows) { (*static_cast<std::remove_reference_t<Pass>*>(p))(rows); },
        const_cast<void*>(static_cast<const void*>(&pass)));
}

// forRows for the last pass of a conversion, whose rows land in the buffer in `order`; it
// runs the finishing work of the conversion, if any, band by band behind it.
template <class Pass>
void forLastRows(int count, int halo, RowOrder order, Pass&& pass) {
    RowFinish* finish = currentFinish();
    if (!finish) {
        forRows(count, halo, pass);
        return;
    }
    runLast(
        currentShare(), count, halo, order,
        [](void* p, RowRange rows) { (*static_cast<std::remove_reference_t<Pass>*>(p))(rows); },
        const_cast<void*>(static_cast<const void*>(&pass)), *finish);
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
