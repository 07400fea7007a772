#include "tools/cli/report/quantile_histogram.h"

#include <algorithm>
#include <cmath>

namespace korvalith::cli {

QuantileHistogram::QuantileHistogram(double lowest, double highest, double growth,
                                     std::size_t exactUpTo)
    : lowest_(lowest), highest_(highest), logGrowth_(std::log(growth)), exactUpTo_(exactUpTo) {
    const auto bins = static_cast<std::size_t>(std::ceil(std::log(highest / lowest) / logGrowth_));
    counts_.assign(bins + 2, 0);
}

std::size_t QuantileHistogram::BinOf(double value) const {
    // Also NaN goes below: the comparison is false.
    if (!(value >= lowest_)) return 0;
    if (value >= highest_) return counts_.size() - 1;
    const auto bin = static_cast<std::size_t>(std::log(value / lowest_) / logGrowth_);
    return std::min(bin + 1, counts_.size() - 2);
}

double QuantileHistogram::LowerBound(std::size_t bin) const {
    return lowest_ * std::exp(static_cast<double>(bin - 1) * logGrowth_);
}

void QuantileHistogram::Add(double value) {
    if (!std::isfinite(value)) return;
    ++counts_[BinOf(value)];
    if (count_ == 0 || value < min_) min_ = value;
    if (count_ == 0 || value > max_) max_ = value;
    ++count_;
    sum_ += value;
    if (count_ <= exactUpTo_) {
        exact_.push_back(value);
    } else if (!exact_.empty()) {
        exact_.clear();
        exact_.shrink_to_fit();
    }
}

double QuantileHistogram::Quantile(double q) const {
    if (count_ == 0) return 0;
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
    if (count_ <= exactUpTo_) {
        std::vector<double> sorted = exact_;
        const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(std::min(rank, count_) - 1);
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    }
    std::uint64_t seen = 0;
    std::size_t bin = 0;
    for (; bin < counts_.size(); ++bin) {
        seen += counts_[bin];
        if (seen >= rank) break;
    }
    if (bin == 0) return min_;
    if (bin >= counts_.size() - 1) return max_;
    const double middle = LowerBound(bin) * std::exp(logGrowth_ / 2);
    return std::clamp(middle, min_, max_);
}

double QuantileHistogram::RelativeError() const {
    return count_ <= exactUpTo_ ? 0 : std::exp(logGrowth_ / 2) - 1;
}

std::vector<QuantileHistogram::Bin> QuantileHistogram::Bins() const {
    std::vector<Bin> bins;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i] == 0) continue;
        double low = 0, high = 0;
        if (i == 0) {
            low = min_;
            high = std::min(lowest_, max_);
        } else if (i == counts_.size() - 1) {
            low = highest_;
            high = max_;
        } else {
            low = LowerBound(i);
            high = LowerBound(i + 1);
        }
        bins.push_back({low, high, counts_[i]});
    }
    return bins;
}

}  // namespace korvalith::cli
