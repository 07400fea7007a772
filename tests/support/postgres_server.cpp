#include "tests/support/postgres_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kServerStartLimit = std::chrono::milliseconds(90000);
// The server refuses to run as root: the tests, run as root, hand it this user.
constexpr const char* kServerUser = "nobody";

// The newest server's programs of those installed (/usr/lib/postgresql/VERSION/bin).
std::string ServerPrograms() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "pg_ctl", ignored) || !fs::exists(bin / "initdb", ignored)) continue;
        int version = 0;
        try {
            version = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        found.emplace_back(version, bin.string());
    }
    if (found.empty()) {
        throw std::runtime_error(
            "no PostgreSQL server under /usr/lib/postgresql/*/bin (initdb, pg_ctl): `make setup` "
            "installs it (Debian's postgresql)");
    }
    return std::max_element(found.begin(), found.end())->second;
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(s);
    if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

}  // namespace

PostgresServer::PostgresServer() : folder_("korvalith-pg"), bin_(ServerPrograms()) {
    data_ = folder_.Path("data");
    port_ = FreePort();
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServerUser);
        if (user == nullptr) throw std::runtime_error(std::string("no user ") + kServerUser);
        if (::chown(folder_.Dir().c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + folder_.Dir().string() + " to " +
                                     kServerUser);
    }
    RunAsServer(
        bin_ + "/initdb",
        {"-D", data_, "-U", "postgres", "--auth=trust", "--no-locale", "-E", "UTF8", "--no-sync"},
        "initdb");
    // Appended as root to a file the server's user owns: the owner stays.
    std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\n"
         << "port = " << port_ << "\n"
         << "unix_socket_directories = '" << folder_.Dir().string() << "'\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
         << "max_connections = 40\nshared_buffers = 16MB\ntimezone = 'UTC'\n";
    conf.close();
    if (!conf) throw std::runtime_error("cannot write " + data_ + "/postgresql.conf");
    Start();
}

PostgresServer::~PostgresServer() {
    try {
        Stop();
    } catch (const std::exception&) {
        // The folder goes with the object all the same.
    }
}

void PostgresServer::Start() {
    if (running_) return;
    const std::string log = folder_.Path("server.log");
    try {
        RunAsServer(bin_ + "/pg_ctl", {"-D", data_, "-l", log, "-w", "-t", "60", "-s", "start"},
                    "the server's start");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + "\nserver log:\n" + TempDir::Read(log));
    }
    running_ = true;
}

void PostgresServer::Stop() {
    if (!running_) return;
    running_ = false;
    RunAsServer(bin_ + "/pg_ctl", {"-D", data_, "-m", "immediate", "-w", "-s", "stop"},
                "the server's stop");
}

std::string PostgresServer::Address(const std::string& database, const std::string& user) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database +
           " user=" + user + " sslmode=disable";
}

std::string PostgresServer::Run(const std::string& sql, const std::string& database) const {
    const ProcessResult ran =
        RunProcess(bin_ + "/psql",
                   {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                    std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
                   {{"PGCONNECT_TIMEOUT", "10"}}, kServerStartLimit);
    if (ran.exitCode != 0)
        throw std::runtime_error("psql failed on " + sql + ": " + ran.err + ran.out);
    return ran.out;
}

std::string PostgresServer::RunAsServer(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::string& doing) const {
    // In the server's folder: the programs look at their working folder,
    // which the server's user may not be able to read elsewhere.
    std::vector<std::string> command{"-C", folder_.Dir().string(), program};
    command.insert(command.end(), args.begin(), args.end());
    ProcessResult ran;
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServerUser);
        if (user == nullptr) throw std::runtime_error(std::string("no user ") + kServerUser);
        std::vector<std::string> dropped{"--reuid=" + std::to_string(user->pw_uid),
                                         "--regid=" + std::to_string(user->pw_gid),
                                         "--clear-groups", "--", "/usr/bin/env"};
        dropped.insert(dropped.end(), command.begin(), command.end());
        ran = RunProcess("/usr/bin/setpriv", dropped, {}, kServerStartLimit);
    } else {
        ran = RunProcess("/usr/bin/env", command, {}, kServerStartLimit);
    }
    if (ran.exitCode != 0) {
        throw std::runtime_error(doing + " failed (exit " + std::to_string(ran.exitCode) +
                                 "): " + ran.err + ran.out);
    }
    return ran.out;
}

}  // namespace korvalith::test
