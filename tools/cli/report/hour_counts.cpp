#include "tools/cli/report/hour_counts.h"

namespace korvalith::cli {

void HourCounts::Add(line::UtcMillis when, ResultKind result) {
    ++buckets_[line::FloorDiv(line::FloorDiv(when, kMillisPerHour), hours_)][result];
    while (buckets_.size() > maxBuckets_) {
        std::map<std::int64_t, ResultCounts> wider;
        for (const auto& [bucket, counts] : buckets_) {
            ResultCounts& into = wider[line::FloorDiv(bucket, 2)];
            for (std::size_t k = 0; k < kResultKinds; ++k) into[k] += counts[k];
        }
        buckets_.swap(wider);
        hours_ *= 2;
    }
}

}  // namespace korvalith::cli
