#pragma once

#include <filesystem>
#include <string>

namespace korvalith::test {

// A fresh folder under $TMPDIR (else /tmp), removed with what it holds when
// the object goes. Throws std::runtime_error when no folder can be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "korvalith");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    // The path of `name` inside the folder.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Writes `bytes` to `name` inside the folder, as they are; gives its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The whole of a file's bytes; empty when it can't be read.
    static std::string Read(const std::string& path);

private:
    std::filesystem::path dir_;
};

}  // namespace korvalith::test
