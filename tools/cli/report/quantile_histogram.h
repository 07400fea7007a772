#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvalith::cli {

// Quantiles of any number of values in a fixed amount of memory. The first
// `exactUpTo` values are kept as they are, and while there are no more the
// quantiles are exact. Beyond that the values count in bins whose bounds grow
// by a fixed factor from `lowest` to `highest`, and a quantile is given as the
// geometric middle of its bin: for a value inside the range off by at most a
// factor of sqrt(growth), i.e. a relative error below RelativeError(). Values
// below `lowest` (zero, say) and above `highest` fall into one bin each and
// are answered with the least and the greatest value seen, which are kept
// exactly, as are the count and the sum. The answer never lies outside
// [Min(), Max()].
class QuantileHistogram {
public:
    QuantileHistogram(double lowest, double highest, double growth, std::size_t exactUpTo);

    void Add(double value);

    std::uint64_t Count() const { return count_; }
    double Min() const { return min_; }
    double Max() const { return max_; }
    double Mean() const { return count_ ? sum_ / static_cast<double>(count_) : 0; }
    // The nearest-rank q-quantile (0 < q <= 1): the value at rank ceil(q * n)
    // of the sorted values, exact or within the bin's error. 0 when empty.
    double Quantile(double q) const;
    double RelativeError() const;

    // The bins for a chart: each bin's lower bound, upper bound and count, the
    // bins below `lowest` and above `highest` included (their bounds are
    // Min() and Max()), empty bins left out.
    struct Bin {
        double low;
        double high;
        std::uint64_t count;
    };
    std::vector<Bin> Bins() const;

    std::size_t BinCount() const { return counts_.size(); }

private:
    std::size_t BinOf(double value) const;
    double LowerBound(std::size_t bin) const;

    double lowest_;
    double highest_;
    double logGrowth_;
    // [0] below lowest, [1..n] the bins, [n + 1] above highest.
    std::vector<std::uint64_t> counts_;
    std::size_t exactUpTo_;
    std::vector<double> exact_;  // the values while there are at most exactUpTo_
    std::uint64_t count_ = 0;
    double sum_ = 0;
    double min_ = 0;
    double max_ = 0;
};

}  // namespace korvalith::cli
