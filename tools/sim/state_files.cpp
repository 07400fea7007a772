#include "tools/sim/state_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/whole_file.h"

namespace korvalith::sim {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    // A unit answers its next command at once: the simulator does not wait
    // for the disk (seconds, while a build writes), only keeps readers from
    // seeing half a file.
    if (tools::WriteFileWhole(path, content, error, tools::Lasting::kForReaders)) return true;
    error = path + ": " + error;
    return false;
}

std::optional<UnitRecord> LoadRecordFile(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return DefaultRecord();
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file, not a configuration record";
        return std::nullopt;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than a record tells a longer file, however long.
    char content[kRecordSize + 1];
    const std::size_t size = std::fread(content, 1, sizeof content, in);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    constexpr std::size_t kSize = kRecordSize;
    if (size != kSize) {
        error = path + " holds " + (size > kSize ? "more than " : "") +
                std::to_string(size > kSize ? kSize : size) +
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
