#include "conversion/detail/strips.h"

namespace vobx::detail {
namespace {

thread_local const StripShare* tShare = nullptr;

// Rows [begin, end) of strip i of n over count rows: sizes differ by one row at most.
RowRange strip(int count, int n, int i) {
    const auto at = [&](int k) {
        return static_cast<int>(static_cast<std::int64_t>(count) * k / n);
    };
    return {at(i), at(i + 1)};
}

}  // namespace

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
    // Strips of one phase lie `phases` strips apart, so at least (phases - 1) strips of the
    // smallest height lie between two of them: that must cover the halo. With n strips a
    // phase every worker has one strip in each; frames too short for that take strips of
    // one row.
    int phases = 2;
    int strips = n * phases;
    for (;;) {
        const int smallest = count / strips;
        if (smallest == 0) {
            strips = count;
            phases = halo + 1;
            break;
        }
        if ((phases - 1) * smallest >= halo) {
            break;
        }
        ++phases;
        strips = n * phases;
    }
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
