#include "tools/cli/report/recent_failures.h"

#include <algorithm>
#include <tuple>

namespace korvalith::cli {
namespace {

bool Earlier(const FailureRow& a, const FailureRow& b) {
    return std::tie(a.time, a.host, a.port, a.result, a.exitCode) <
           std::tie(b.time, b.host, b.port, b.result, b.exitCode);
}

// For the heap: the earliest row on top.
bool Later(const FailureRow& a, const FailureRow& b) { return Earlier(b, a); }

}  // namespace

void RecentFailures::Add(FailureRow row) {
    ++seen_;
    if (max_ == 0) return;
    if (heap_.size() == max_) {
        if (!Earlier(heap_.front(), row)) return;
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        heap_.back() = std::move(row);
    } else {
        heap_.push_back(std::move(row));
    }
    std::push_heap(heap_.begin(), heap_.end(), Later);
}

std::vector<FailureRow> RecentFailures::Rows() const {
    std::vector<FailureRow> rows = heap_;
    std::sort(rows.begin(), rows.end(), Earlier);
    return rows;
}

}  // namespace korvalith::cli
