#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line/record/utc_time.h"

namespace korvalith::cli {

// A failed attempt as the table of failures shows it.
struct FailureRow {
    line::UtcMillis time = 0;
    std::string host;
    std::string port;
    std::string result;
    std::int64_t exitCode = 0;
};

// The latest `max` failures by time, whatever order they come in; rows of
// the same time are told apart by their other fields, so that which rows are
// kept depends only on the rows, not on their order.
class RecentFailures {
public:
    explicit RecentFailures(std::size_t max) : max_(max) {}

    void Add(FailureRow row);
    // Oldest first.
    std::vector<FailureRow> Rows() const;
    std::uint64_t Seen() const { return seen_; }
    std::size_t Max() const { return max_; }

private:
    std::size_t max_;
    std::uint64_t seen_ = 0;
    std::vector<FailureRow> heap_;  // the earliest on top
};

}  // namespace korvalith::cli
