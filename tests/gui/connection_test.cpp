#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "tests/gui/window_fixture.h"
#include "tests/support/child_process.h"
#include "unit/boot_loader.h"

namespace korvalith::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString kBanner = QStringLiteral("Korvalith PC interface version 3.3");
const QString kConnectError = QStringLiteral("ERROR Connecting to Korvalith unit via comm port!");
const QStringList kAtStart = {"ConnectButton", "PIDButton", "ClearStatusButton", "Button1"};
const QStringList kConnected = {"DisconnectButton",           "LoadButton",
                                "UploadConfigurationButton",  "DownloadConfigurationButton",
                                "RestoreConfigurationButton", "PIDButton",
                                "ClearStatusButton",          "Button1"};

class ConnectionTest : public WindowTest {};

struct VersionCase {
    const char* what;
    Bytes versionBytes;  // after STX CONNECT_REPLY; fewer than four run into time-outs
    QString line;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.what; }

class VersionLineTest : public WindowTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionLineTest, ConnectShowsTheVersionBytesAsTheyCame) {
    Bytes reply = {0x02, 0xEB};
    reply.insert(reply.end(), GetParam().versionBytes.begin(), GetParam().versionBytes.end());
    unit_.Expect({0x02, 0xEA}).Reply(reply);
    ClickMain("ConnectButton");
    EXPECT_THAT(LogLines(),
                ElementsAre(kBanner, QStringLiteral("Connected to Korvalith unit via comm port 1"),
                            GetParam().line));
    EXPECT_EQ(EnabledButtons(), kConnected);
    EXPECT_THAT(unit_.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VersionLineTest,
    ::testing::Values(
        VersionCase{"digits",
                    {'1', '2', '3', '4'},
                    QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4")},
        VersionCase{"twoBytesOnly",
                    {'1', '2'},
                    QStringLiteral("BootLoader Version: 1.2   Application Version: ")},
        VersionCase{"firstByteZero", {0x00, '2', '3', '4'}, QStringLiteral("BootLoader Version: ")},
        VersionCase{"thirdByteZero",
                    {'1', '2', 0x00, '4'},
                    QStringLiteral("BootLoader Version: 1.2   Application Version: ")},
        VersionCase{"rawBytes",
                    {0x01, '2', 0xE9, 0x7F},
                    QStringLiteral("BootLoader Version: ") + QChar(0x01) +
                        QStringLiteral(".2   Application Version: ") + QChar(0xE9) +
                        QStringLiteral(".") + QChar(0x7F)}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_F(ConnectionTest, Port2OpensTheSecondDeviceAndSaysSo) {
    unit_.BindToPort(2);
    setenv("KORVALITH_PORT1", "/nonexistent/korvalith-port1", 1);
    Click(Main<QRadioButton>("CommPort2"));
    unit_.Expect({0x02, 0xEA}).Reply({0x02, 0xEB, '1', '2', '3', '4'});
    ClickMain("ConnectButton");
    EXPECT_EQ(LogLines().value(1), QStringLiteral("Connected to Korvalith unit via comm port 2"));
    EXPECT_EQ(EnabledButtons(), kConnected);
}

// A menu user has no variables: the port assigned with the command-line tool
// is what Connect opens.
TEST_F(ConnectionTest, ConnectOpensThePortAssignedWithTheCommandLineTool) {
    const QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfig =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    unsetenv("KORVALITH_PORT1");  // the fixture puts it back

    const ProcessResult assigned = RunCli({"ports", "assign", "1", unit_.SlavePath()});
    EXPECT_EQ(assigned.exitCode, 0) << assigned.err;

    unit_.Expect({0x02, 0xEA}).Reply({0x02, 0xEB, '1', '2', '3', '4'});
    ClickMain("ConnectButton");
    EXPECT_EQ(LogLines().value(1), QStringLiteral("Connected to Korvalith unit via comm port 1"));
    EXPECT_EQ(EnabledButtons(), kConnected);

    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// A broken assignment file opens nothing: the window's error line, then the
// file and the line to mend, on either port; no error box, no byte to a unit.
TEST_F(ConnectionTest, BrokenAssignmentFileOpensNothingAndNamesItsLine) {
    const QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfig =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    const char* oldPort2 = std::getenv("KORVALITH_PORT2");
    const std::optional<std::string> savedPort2 =
        oldPort2 ? std::optional<std::string>(oldPort2) : std::nullopt;
    unsetenv("KORVALITH_PORT1");  // the fixture puts it back
    unsetenv("KORVALITH_PORT2");
    const QString file = config.filePath(QStringLiteral("korvalith/ports.conf"));
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("korvalith"))));

    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("port1 = ") + QString::fromStdString(unit_.SlavePath()) +
             QStringLiteral("\nprot2 = /dev/ttyUSB1\n"),
         file + QStringLiteral(": line 2: unknown key 'prot2' (the keys are port1 and port2)")},
        {QString(), file + QStringLiteral(": is a folder, not a file")},
    };
    for (const auto& [content, problem] : cases) {
        if (content.isEmpty()) {
            QFile::remove(file);
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content.toUtf8());
        }
        for (const char* port : {"CommPort1", "CommPort2"}) {
            Click(Main<QRadioButton>(port));
            ClickMain("ClearStatusButton");
            ClickMain("ConnectButton");
            EXPECT_THAT(LogLines(), ElementsAre(kConnectError, problem)) << port;
            EXPECT_EQ(EnabledButtons(), kAtStart) << port;
        }
    }
    EXPECT_FALSE(unit_.WaitReceived(1, Millis(100)));

    if (savedPort2) setenv("KORVALITH_PORT2", savedPort2->c_str(), 1);
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

struct FailureCase {
    const char* what;
    bool portMissing;
    Bytes reply;  // none: the unit stays silent
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class ConnectFailureTest : public WindowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailureTest, OneLineNoStateChangeAndThePortClosed) {
    if (GetParam().portMissing) {
        setenv("KORVALITH_PORT1", "/nonexistent/korvalith-port1", 1);
    } else {
        unit_.Expect({0x02, 0xEA}).Reply(GetParam().reply);
    }
    ClickMain("ConnectButton");
    EXPECT_THAT(LogLines(), ElementsAre(kBanner, kConnectError));
    EXPECT_EQ(EnabledButtons(), kAtStart);
    EXPECT_FALSE(form_->Session().GetLink().IsOpen()) << "the port is still open";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ConnectFailureTest,
    ::testing::Values(FailureCase{"portMissing", true, {}}, FailureCase{"silentUnit", false, {}},
                      FailureCase{"nakInsteadOfReply", false, {0x02, 0x15}},
                      FailureCase{"replyWithoutStx", false, {0xEB, '1', '2', '3', '4'}}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_F(ConnectionTest, FailedConnectCanBeTriedAgain) {
    unit_.Expect({0x02, 0xEA}).Reply({0x02, 0x06});
    ClickMain("ConnectButton");
    ASSERT_TRUE(unit_.WaitDone());
    ConnectToUnit();
    EXPECT_THAT(LogLines(),
                ElementsAre(kBanner, kConnectError,
                            QStringLiteral("Connected to Korvalith unit via comm port 1"),
                            QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4")));
    EXPECT_EQ(EnabledButtons(), kConnected);
}

TEST_F(ConnectionTest, DisconnectSendsTheByteClosesAndReturnsToStart) {
    ConnectToUnit();
    const std::size_t before = unit_.Received().size();
    ClickMain("DisconnectButton");
    ASSERT_TRUE(unit_.WaitReceived(before + 1));
    EXPECT_EQ(ReceivedSince(unit_, before), (Bytes{0xEC}));
    EXPECT_EQ(LogLines().last(), QStringLiteral("Disconnected from Korvalith unit"));
    EXPECT_EQ(EnabledButtons(), kAtStart);
    EXPECT_FALSE(form_->Session().GetLink().IsOpen()) << "the port is still open";
}

TEST_F(ConnectionTest, ClearRemovesTheBannerAndTheNextLineComesFirst) {
    ClickMain("ClearStatusButton");
    EXPECT_EQ(Main<QPlainTextEdit>("StatusDisplay")->toPlainText(), QString());
    ConnectToUnit();
    EXPECT_EQ(LogLines().first(), QStringLiteral("Connected to Korvalith unit via comm port 1"));
}

TEST_F(ConnectionTest, ExitSendsOneDisconnectByteAndCloses) {
    ConnectToUnit();
    const std::size_t before = unit_.Received().size();
    ClickMain("Button1");
    ASSERT_TRUE(unit_.WaitReceived(before + 1));
    EXPECT_FALSE(unit_.WaitReceived(before + 2, Millis(100)));
    EXPECT_EQ(ReceivedSince(unit_, before), (Bytes{0xEC}));
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->Session().GetLink().IsOpen()) << "the port is still open";
}

TEST_F(ConnectionTest, ExitWithoutAConnectionSendsNothing) {
    const QStringList logBefore = LogLines();
    ClickMain("Button1");
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(unit_.WaitReceived(1, Millis(100)));
    EXPECT_EQ(LogLines(), logBefore);
}

TEST_F(ConnectionTest, ClosingByTheFrameSendsNothing) {
    ConnectToUnit();
    const std::size_t before = unit_.Received().size();
    EXPECT_TRUE(form_->close());
    EXPECT_FALSE(unit_.WaitReceived(before + 1, Millis(100)));
}

}  // namespace
}  // namespace korvalith::test
