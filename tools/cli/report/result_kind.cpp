#include "tools/cli/report/result_kind.h"

namespace korvalith::cli {

ResultKind ResultKindOf(std::string_view word) {
    for (std::size_t k = 0; k < kOtherResult; ++k) {
        if (word == kResultNames[k]) return static_cast<ResultKind>(k);
    }
    return kOtherResult;
}

std::uint64_t Total(const ResultCounts& counts) {
    std::uint64_t total = 0;
    for (const std::uint64_t n : counts) total += n;
    return total;
}

std::uint64_t Failures(const ResultCounts& counts) { return Total(counts) - counts[kDoneResult]; }

ResultKind MostFrequentFailure(const ResultCounts& counts) {
    ResultKind most = kDoneResult;
    for (std::size_t k = kPortResult; k < kResultKinds; ++k) {
        if (counts[k] > (most == kDoneResult ? 0 : counts[most])) most = static_cast<ResultKind>(k);
    }
    return most;
}

}  // namespace korvalith::cli
