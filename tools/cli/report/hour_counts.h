#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "line/record/utc_time.h"
#include "tools/cli/report/result_kind.h"

namespace korvalith::cli {

// Attempts by result per hour (UTC), for any span of time in a bounded
// number of buckets: when the hours seen would need more than `maxBuckets`,
// the buckets grow to 2, 4, 8, ... hours, each aligned to a multiple of its
// width since 1970. The width that results depends only on the hours seen,
// not on their order.
class HourCounts {
public:
    // At least two: times before 1970 and after it never share a bucket.
    explicit HourCounts(std::size_t maxBuckets) : maxBuckets_(maxBuckets < 2 ? 2 : maxBuckets) {}

    void Add(line::UtcMillis when, ResultKind result);

    // Hours a bucket spans: 1, 2, 4, ...
    std::int64_t Hours() const { return hours_; }
    // By the bucket's number: its start is number * Hours() hours after 1970.
    const std::map<std::int64_t, ResultCounts>& Buckets() const { return buckets_; }
    line::UtcMillis StartOf(std::int64_t bucket) const { return bucket * hours_ * kMillisPerHour; }

    static constexpr std::int64_t kMillisPerHour = 3'600'000;

private:
    std::size_t maxBuckets_;
    std::int64_t hours_ = 1;
    std::map<std::int64_t, ResultCounts> buckets_;
};

}  // namespace korvalith::cli
