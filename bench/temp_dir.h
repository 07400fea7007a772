#pragma once

#include <string>

namespace korvalith::bench {

// A fresh directory under $TMPDIR (or /tmp), removed with what it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }  // empty when none could be made

private:
    std::string path_;
};

}  // namespace korvalith::bench
