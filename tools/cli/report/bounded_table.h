#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace korvalith::cli {

// Figures by key (a host and port, a firmware) for at most `maxKeys` keys:
// the first ones seen. What comes for a key beyond them goes into Others(),
// and OthersSeen() tells that it happened.
template <typename Figures>
class BoundedTable {
public:
    BoundedTable(std::size_t maxKeys, Figures empty)
        : maxKeys_(maxKeys), empty_(empty), others_(std::move(empty)) {}

    // The figures for `key`, or Others() when the table is full.
    Figures& At(const std::string& key) {
        if (const auto found = rows_.find(key); found != rows_.end()) return found->second;
        if (rows_.size() >= maxKeys_) {
            othersSeen_ = true;
            return others_;
        }
        return rows_.emplace(key, empty_).first->second;
    }

    const std::unordered_map<std::string, Figures>& Rows() const { return rows_; }
    const Figures& Others() const { return others_; }
    bool OthersSeen() const { return othersSeen_; }
    std::size_t MaxKeys() const { return maxKeys_; }

private:
    std::size_t maxKeys_;
    Figures empty_;
    Figures others_;
    bool othersSeen_ = false;
    std::unordered_map<std::string, Figures> rows_;
};

}  // namespace korvalith::cli
