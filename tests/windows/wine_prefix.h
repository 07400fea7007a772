#pragma once

// A wine prefix of its own for a test run: created and booted headless with a
// persistent wineserver, its COM ports pointed at pseudo-terminals, and torn
// down (server killed, folder removed) with the object.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvalith::test {

struct WineRun {
    int exitCode = -1;  // -1: killed, or did not end in time
    std::string out;
    std::string err;
};

class WinePrefix {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;

    explicit WinePrefix(std::filesystem::path dir);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool Ready() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    // `com` is "com1", "com2", ...; `device` a path on this system.
    bool MapComPort(const std::string& com, const std::string& device);
    void UnmapComPort(const std::string& com);

    // Runs a Windows program to its end (at most `limit`), with `env` added.
    // DISPLAY and the KORVALITH_PORTn names of this process do not reach it.
    WineRun Run(const std::string& exe, const std::vector<std::string>& args, const Env& env,
                std::chrono::milliseconds limit);

    // The name a Windows program under wine gives a path of this system.
    static std::string WindowsPath(const std::string& path) { return "Z:" + path; }

private:
    WineRun RunHere(const std::vector<std::string>& argv, const Env& env,
                    std::chrono::milliseconds limit);

    std::filesystem::path dir_;
    std::string error_;
};

}  // namespace korvalith::test
