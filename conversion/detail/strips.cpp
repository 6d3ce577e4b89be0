#include "conversion/detail/strips.h"

#include <algorithm>
#include <atomic>

namespace vobx::detail {
namespace {

thread_local const StripShare* tShare = nullptr;
thread_local RowFinish* tFinish = nullptr;

// Output rows a band holds, in bytes: with the input rows that feed them they stay in a
// core's second-level cache between the pass and its finishing work. Measured on one thread
// at 5472 x 3648 (benchmark camera-bands/, 512 KiB second-level cache): method 1 with matrix
// 9.17 ms in bands of 256 KiB, 9.3 to 9.8 ms in bands of 32 KiB to 1 MiB and in one band.
constexpr std::size_t kBandBytes = 256 * 1024;
std::atomic<std::size_t> gBandBytes{kBandBytes};

// Rows [begin, end) of strip i of n over count rows: sizes differ by one row at most.
RowRange strip(int count, int n, int i) {
    const auto at = [&](int k) {
        return static_cast<int>(static_cast<std::int64_t>(count) * k / n);
    };
    return {at(i), at(i + 1)};
}

// How a pass over `count` rows with that halo is cut among n workers: `strips` strips run in
// `phases` phases. Strips of one phase lie `phases` strips apart, so at least (phases - 1)
// strips of the smallest height lie between two of them: that must cover the halo. With n
// strips a phase every worker has one strip in each; frames too short for that take strips
// of one row.
struct Phasing {
    int phases;
    int strips;
};
Phasing phasing(int count, int n, int halo) {
    int phases = 2;
    int strips = n * phases;
    for (;;) {
        const int smallest = count / strips;
        if (smallest == 0) {
            return {halo + 1, count};
        }
        if ((phases - 1) * smallest >= halo) {
            return {phases, strips};
        }
        ++phases;
        strips = n * phases;
    }
}

// Calls finish over the buffer rows of pass rows [begin, end).
void finishRows(RowFinish& finish, RowOrder order, int count, int begin, int end) {
    if (begin >= end) {
        return;
    }
    switch (order) {
        case RowOrder::kSame:
            finish.run(finish.context, begin, end);
            break;
        case RowOrder::kReversed:
            finish.run(finish.context, count - end, count - begin);
            break;
        case RowOrder::kPairs:
            finish.run(finish.context, begin, end);
            finish.run(finish.context, 2 * count - end, 2 * count - begin);
            break;
    }
}

// The rows of a strip that its finishing work must leave to the end of the pass: the halo at
// a side where a strip of another phase still reads them.
struct Held {
    int first;  // rows [begin, first) are held
    int last;   // rows [last, end) are held
};
Held heldRows(RowRange rows, int count, int halo) {
    const int first = rows.begin > 0 ? std::min(rows.end, rows.begin + halo) : rows.begin;
    const int last = rows.end < count ? std::max(first, rows.end - halo) : rows.end;
    return {first, std::max(first, last)};
}

// One strip in bands. Each band's finishing work lags the pass by the halo: a row is finished
// once the rows that read it (up to halo rows further on) have been written.
void walkBands(RowRange rows, Held held, int halo, int band, RowOrder order, int count, RowPass run,
               void* pass, RowFinish& finish) {
    int finished = held.first;
    for (int begin = rows.begin; begin < rows.end; begin += std::min(band, rows.end - begin)) {
        const int end = std::min(rows.end, begin + band);
        run(pass, {begin, end});
        const int ready = end == rows.end ? held.last : std::min(held.last, end - halo);
        if (ready > finished) {
            finishRows(finish, order, count, finished, ready);
            finished = ready;
        }
    }
}

}  // namespace

RowFinish* currentFinish() {
    return tFinish;
}

void setCurrentFinish(RowFinish* finish) {
    tFinish = finish;
}

void setBandBytes(std::size_t bytes) {
    gBandBytes.store(bytes == 0 ? kBandBytes : bytes, std::memory_order_relaxed);
}

void runLast(const StripShare* share, int count, int halo, RowOrder order, RowPass run, void* pass,
             RowFinish& finish) {
    const std::size_t passRowBytes = finish.rowBytes * (order == RowOrder::kPairs ? 2 : 1);
    const int band = static_cast<int>(std::clamp<std::size_t>(
        gBandBytes.load(std::memory_order_relaxed) / std::max<std::size_t>(passRowBytes, 1), 1,
        static_cast<std::size_t>(std::max(count, 1))));
    finish.applied = true;
    if (!share) {
        const RowRange all{0, count};
        walkBands(all, heldRows(all, count, halo), halo, band, order, count, run, pass, finish);
        return;
    }
    const int n = share->workers;
    if (halo <= 0) {
        const RowRange rows = strip(count, n, share->worker);
        walkBands(rows, {rows.begin, rows.end}, 0, band, order, count, run, pass, finish);
        share->team->meet();
        return;
    }
    const Phasing p = phasing(count, n, halo);
    const auto ownStrips = [&](int phase, auto&& f) {
        for (int i = phase + p.phases * share->worker; i < p.strips; i += p.phases * n) {
            const RowRange rows = strip(count, p.strips, i);
            if (rows.begin < rows.end) {
                f(rows);
            }
        }
    };
    for (int phase = 0; phase < p.phases; ++phase) {
        ownStrips(phase, [&](RowRange rows) {
            walkBands(rows, heldRows(rows, count, halo), halo, band, order, count, run, pass,
                      finish);
        });
        share->team->meet();
    }
    // Every strip has been written: nothing reads the held rows any more.
    for (int phase = 0; phase < p.phases; ++phase) {
        ownStrips(phase, [&](RowRange rows) {
            const Held held = heldRows(rows, count, halo);
            finishRows(finish, order, count, rows.begin, held.first);
            finishRows(finish, order, count, held.last, rows.end);
        });
    }
}

const StripShare* currentShare() {
    return tShare;
}

void setCurrentShare(const StripShare* share) {
    tShare = share;
}

void runShare(const StripShare& share, int count, int halo, RowPass run, void* pass) {
    const int n = share.workers;
    if (halo <= 0) {
        const RowRange rows = strip(count, n, share.worker);
        if (rows.begin < rows.end) {
            run(pass, rows);
        }
        share.team->meet();
        return;
    }
    const Phasing p = phasing(count, n, halo);
    const int phases = p.phases;
    const int strips = p.strips;
    for (int phase = 0; phase < phases; ++phase) {
        for (int i = phase + phases * share.worker; i < strips; i += phases * n) {
            const RowRange rows = strip(count, strips, i);
            if (rows.begin < rows.end) {
                run(pass, rows);
            }
        }
        share.team->meet();
    }
}

}  // namespace vobx::detail
