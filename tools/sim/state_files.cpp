#include "tools/sim/state_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace korvalith::sim {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<UnitRecord> LoadRecordFile(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return DefaultRecord();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.size() != kRecordSize) {
        error = path + " holds " + std::to_string(content.size()) +
                " bytes, not a configuration record of " + std::to_string(kRecordSize);
        return std::nullopt;
    }
    UnitRecord record{};
    for (int i = 0; i < kRecordSize; ++i) record[i] = static_cast<std::uint8_t>(content[i]);
    return record;
}

bool SaveRecordFile(const std::string& path, const UnitRecord& record, std::string& error) {
    return WriteFileAtomically(path, std::string(record.begin(), record.end()), error);
}

}  // namespace korvalith::sim
