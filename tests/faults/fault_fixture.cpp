#include "tests/faults/fault_fixture.h"

#include <QElapsedTimer>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvalith::test {

sim::SimProcess& FaultTest::StartUnit(std::vector<std::string> extraArgs) {
    std::vector<std::string> args{"--versions", "1.2,3.4"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    sim_ = std::make_unique<sim::SimProcess>(args);
    EXPECT_TRUE(sim_->Running()) << sim_->Stderr();
    // The fixture's scripted unit puts the old value back at the end.
    setenv("KORVALITH_PORT1", sim_->SlavePath().c_str(), 1);
    return *sim_;
}

void FaultTest::ExpectConnectWorks() {
    ClickMain("ConnectButton");
    const QStringList lines = LogLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({QStringLiteral("Connected to Korvalith unit via comm port 1"),
                           QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4")}));
    EXPECT_EQ(EnabledButtons(), ConnectedButtons());
}

long long FaultTest::TimedClick(const char* name) {
    QElapsedTimer clock;
    clock.start();
    ClickMain(name);
    return clock.elapsed();
}

QStringList ConnectedButtons() {
    return {
        QStringLiteral("DisconnectButton"),           QStringLiteral("LoadButton"),
        QStringLiteral("UploadConfigurationButton"),  QStringLiteral("DownloadConfigurationButton"),
        QStringLiteral("RestoreConfigurationButton"), QStringLiteral("PIDButton"),
        QStringLiteral("ClearStatusButton"),          QStringLiteral("Button1")};
}

QStringList NotConnectedButtons() {
    return {QStringLiteral("ConnectButton"), QStringLiteral("PIDButton"),
            QStringLiteral("ClearStatusButton"), QStringLiteral("Button1")};
}

PortHolder::PortHolder(const std::string& path) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = KORVALITH_PORT_HOLDER;
    std::string target = path;
    char* argv[] = {program.data(), target.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];

    // "held\n" once the port is open; nothing (end of file) when it failed.
    std::string said;
    pollfd pfd{out[0], POLLIN, 0};
    while (pid_ > 0 && said.size() < 5 && poll(&pfd, 1, 5000) > 0) {
        char c = 0;
        if (read(out[0], &c, 1) != 1) break;
        said += c;
    }
    close(out[0]);
    holding_ = said == "held\n";
}

PortHolder::~PortHolder() { Release(); }

int PortHolder::Release() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ <= 0) return -1;
    int raw = 0;
    for (int waited = 0; waited < 500; ++waited) {
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        usleep(10'000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    return -1;
}

}  // namespace korvalith::test
