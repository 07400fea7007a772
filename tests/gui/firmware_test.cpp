/*
 * Drives the main window through choosing a hex file, loading it and downloading it to the
 * fixture's unit_, and checks the log, the enabled buttons, the progress bar and the commands the
 * unit received. Files go to a temporary folder and are picked through the window's own file
 * dialog. A download test connects, loads, tells unit_ how to answer and then clicks
 * DownloadButton; the received commands are read after WaitDone() succeeds. The parameterised
 * suite at the end changes the answer to one boot loader command at a time.
 */
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

#include "tests/gui/window_fixture.h"
#include "unit/boot_loader.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

namespace p = protocol;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared as a whole and in order with EnabledButtons(). The same state is expected again after a
// download that ends in a disconnect.
const QStringList kAtStart = {"ConnectButton", "PIDButton", "ClearStatusButton", "Button1"};
const QStringList kConnectedAndLoaded = {"DisconnectButton",
                                         "LoadButton",
                                         "DownloadButton",
                                         "UploadConfigurationButton",
                                         "DownloadConfigurationButton",
                                         "RestoreConfigurationButton",
                                         "PIDButton",
                                         "ClearStatusButton",
                                         "Button1"};

// Two words, 0x0800 and 0x0802: one packet.
const char* const kOnePacket = ":0408000012345678E0\n:00000001FF\n";
// 32 words from 0x0808 to 0x0846: packets at 0x0808, 0x0828 and 0x0840.
const char* const kThreePackets =
    ":10080800000102030405060708090A0B0C0D0E0F68\n"
    ":10081800101112131415161718191A1B1C1D1E1F58\n"
    ":10082800202122232425262728292A2B2C2D2E2F48\n"
    ":10083800303132333435363738393A3B3C3D3E3F38\n"
    ":00000001FF\n";
// A good record, then a line that is none: the load fails half way.
const char* const kBroken = ":0408000012345678E0\nnot a record\n:00000001FF\n";

class FirmwareTest : public WindowTest {
protected:
    // The QFile closes, and so flushes, when it goes out of scope, before the caller can hand the
    // path to the window. WriteOnly truncates, so a name used twice holds just the latest
    // contents.
    QString WriteFile(const char* name, const char* contents) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }
    // The answer to the dialog has to be arranged first, because the dialog opens and is answered
    // within the click.
    void Load(const QString& path) {
        ChooseFirmwareFile(path);
        ClickMain("LoadButton");
    }
    QStringList LastLines(int n) const { return LogLines().mid(LogLines().size() - n); }

    QTemporaryDir dir_;
};

TEST_F(FirmwareTest, LoadShowsThePathOnItsOwnLineAndEnablesDownload) {
    ConnectToUnit();
    const QString path = WriteFile("one.hex", kOnePacket);
    Load(path);
    EXPECT_THAT(LastLines(3), ElementsAre(QStringLiteral("Loading hex file: "), path,
                                          QStringLiteral("Hex file loaded")));
    EXPECT_EQ(Main<QLineEdit>("FileNameDisplay")->text(), path);
    EXPECT_EQ(EnabledButtons(), kConnectedAndLoaded);
}

// One damaged data byte: the file loads as before, with one line more. Only
// the first damaged record is named.
TEST_F(FirmwareTest, DamagedFileLoadsWithAWarningNamingTheFirstBadLine) {
    ConnectToUnit();
    const std::pair<const char*, QString> files[] = {
        {":0408000012345678E0\n:0408040012345679DC\n:04080800123456780Z\n:00000001FF\n",
         QStringLiteral("WARNING: line 2 of the hex file fails its checksum")},
        {":0408000012345678E0\n:04080400123G5678DC\n:0408080012345678D8\n:00000001FF\n",
         QStringLiteral("WARNING: line 2 of the hex file holds a character that is not a hex "
                        "digit")},
        // A lost line end: the second record runs on after the first's checksum.
        {":0408000012345678E0\n:02080000CCDD4D:02080200EEFF07\n:00000001FF\n",
         QStringLiteral("WARNING: line 2 of the hex file runs on after its checksum")},
    };
    for (const auto& [contents, warning] : files) {
        // Each round overwrites the same file and loads it over the previous image, on one
        // connection.
        Load(WriteFile("damaged.hex", contents));
        EXPECT_THAT(LastLines(2), ElementsAre(QStringLiteral("Hex file loaded"), warning));
        EXPECT_EQ(EnabledButtons(), kConnectedAndLoaded);
    }
}

TEST_F(FirmwareTest, CancelledDialogChangesNothing) {
    ConnectToUnit();
    const QStringList logBefore = LogLines();
    const QStringList enabledBefore = EnabledButtons();
    AnswerModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    ClickMain("LoadButton");
    EXPECT_EQ(LogLines(), logBefore);
    EXPECT_EQ(EnabledButtons(), enabledBefore);
    EXPECT_EQ(Main<QLineEdit>("FileNameDisplay")->text(), QString());
}

TEST_F(FirmwareTest, TypedNameOfAMissingFileIsAcceptedWithTheDefaultSuffixAndFails) {
    ConnectToUnit();
    // The name is typed without a suffix and the dialog adds its default one, so log and display
    // both show missing.hex. The display takes the path even though the load fails.
    const QString expected = dir_.filePath(QStringLiteral("missing.hex"));
    Load(dir_.filePath(QStringLiteral("missing")));
    EXPECT_THAT(LastLines(3), ElementsAre(QStringLiteral("Loading hex file: "), expected,
                                          QStringLiteral("ERROR loading hex file!")));
    EXPECT_EQ(Main<QLineEdit>("FileNameDisplay")->text(), expected);
    EXPECT_FALSE(Main<QPushButton>("DownloadButton")->isEnabled());
}

TEST_F(FirmwareTest, FailedLoadAfterAGoodOneDisablesDownload) {
    ConnectToUnit();
    Load(WriteFile("one.hex", kOnePacket));
    // Without this the last check could pass merely because the button had never been enabled.
    ASSERT_TRUE(Main<QPushButton>("DownloadButton")->isEnabled());
    Load(WriteFile("broken.hex", kBroken));
    EXPECT_EQ(LogLines().last(), QStringLiteral("ERROR loading hex file!"));
    EXPECT_FALSE(Main<QPushButton>("DownloadButton")->isEnabled());
}

TEST_F(FirmwareTest, OneDialogForTheRunOffersTheLastPathAgain) {
    ConnectToUnit();
    const QString first = WriteFile("first.hex", kOnePacket);
    // Set by the first answer and compared in the second, which shows that both clicks open the
    // same object.
    QFileDialog* seen = nullptr;
    AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
        seen = dialog;
        EXPECT_EQ(dialog->objectName(), QStringLiteral("HexFileDialogBox"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("SELECT FIRMWARE FILE TO DOWNLOAD..."));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("hex"));
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(first);
        // QFileDialog::accept() is protected while QDialog's is public; the call is virtual, so
        // the cast still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    });
    ClickMain("LoadButton");
    ASSERT_NE(seen, nullptr);

    AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog, seen);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{first});
        dialog->reject();
    });
    ClickMain("LoadButton");
}

TEST_F(FirmwareTest, SuccessfulDownloadReportsMovesTheBarAndDisconnects) {
    ConnectToUnit();
    Load(WriteFile("three.hex", kThreePackets));
    ClickMain("ClearStatusButton");
    std::vector<int> positions;
    auto* bar = Main<QProgressBar>("DownloadProgressBar");
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { positions.push_back(value); });
    unit_.AnswerBootLoader();

    ClickMain("DownloadButton");

    EXPECT_THAT(LogLines(),
                ElementsAre(QString(), QStringLiteral("Communicating with Boot Loader ... "),
                            QStringLiteral("Downloading code ... "),
                            QStringLiteral("Jumping to Main Application"),
                            QStringLiteral("Code download complete"),
                            QStringLiteral("Disconnected from Korvalith unit")));
    // The bar shows words sent out of 32, rounded down: packets of 16, 12 and 4 words give 16/32 =
    // 50, 28/32 = 87.5, shown as 87, and then 100. The closing 0 is the reset after success.
    EXPECT_THAT(positions, ElementsAre(50, 87, 100, 0));
    EXPECT_EQ(EnabledButtons(), kAtStart);
    ASSERT_TRUE(unit_.WaitDone());
    const auto commands = unit_.Commands();
    // Three packets take places 0 to 2, SET_APP_VALID follows at 3 and JUMP closes the exchange at
    // 5. The count is asserted because the indexing below relies on it.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[0].address, 0x0808);
    EXPECT_EQ(commands[3].code, p::SET_APP_VALID);
    EXPECT_EQ(commands[5].code, p::JUMP);
    // The log has already reported the disconnect by now, so this checks for a byte sent earlier.
    // With DisconnectButton in the next test the expectation is set before the click.
    unit_.Expect({p::DISCONNECT});  // right after the JUMP exchange
    ASSERT_TRUE(unit_.WaitDone());
    EXPECT_THAT(unit_.Failures(), IsEmpty());
    EXPECT_FALSE(form_->Session().GetLink().IsOpen()) << "the port is still open";

    // The image is still held, but a new connection needs a new load.
    ConnectToUnit();
    EXPECT_FALSE(Main<QPushButton>("DownloadButton")->isEnabled());
}

// The start-address bytes live in the window's session: a file without a
// start-address record, loaded after Disconnect and Connect, still goes with
// those of the file before it.
TEST_F(FirmwareTest, TheStartAddressOutlivesDisconnectAndConnect) {
    ConnectToUnit();
    // A start linear address record: start-address byte 0 = 0x12, byte 2 = 0x56.
    Load(WriteFile("start.hex", ":0400000512345678E3\n:00000001FF\n"));
    ASSERT_EQ(LogLines().last(), QStringLiteral("Hex file loaded"));
    unit_.Expect({p::DISCONNECT});
    ClickMain("DisconnectButton");
    ASSERT_TRUE(unit_.WaitDone());
    ConnectToUnit();
    Load(WriteFile("one.hex", kOnePacket));
    unit_.AnswerBootLoader();

    ClickMain("DownloadButton");

    ASSERT_TRUE(unit_.WaitDone());
    const auto commands = unit_.Commands();
    const auto valid = std::find_if(commands.begin(), commands.end(), [](const BootCommand& c) {
        return c.code == p::SET_APP_VALID;
    });
    ASSERT_NE(valid, commands.end());
    // Byte 2 goes first, then byte 0. The file one.hex has no start-address record, so these
    // values must come from start.hex.
    EXPECT_EQ(valid->data, (Bytes{0x56, 0x12}));
    EXPECT_EQ(LogLines().last(), QStringLiteral("Disconnected from Korvalith unit"));
}

struct DownloadCase {
    const char* what;
    unsigned char command;  // the command answered differently; every other one gets STX ACK
    Bytes answer;
    QStringList lines;  // after "Downloading code ... "
    // True in the two JUMP rows: a bad answer to JUMP changes a log line, but the download still
    // counts as complete and the window disconnects.
    bool succeeds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DownloadCase; otherwise a failure would print the parameter as raw bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.what; }

class DownloadOutcomeTest : public FirmwareTest,
                            public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadOutcomeTest, LinesAndStateAfterTheExchange) {
    const DownloadCase& c = GetParam();
    ConnectToUnit();
    Load(WriteFile("one.hex", kOnePacket));
    // Set up before the click, because the click runs the whole exchange. The handler holds its
    // own copy of the case and replaces the answer wherever the code matches.
    unit_.AnswerBootLoader(
        [c](const BootCommand& command) {
            return command.code == c.command ? c.answer : AnswerStxAck(command);
        },
        Millis(100));

    ClickMain("DownloadButton");

    const QStringList lines = LogLines();
    const auto start = lines.indexOf(QStringLiteral("Downloading code ... "));
    // indexOf() gives -1 when the line is absent, and mid(0) would then compare the entire log.
    ASSERT_GE(start, 0);
    EXPECT_EQ(lines.mid(start + 1), c.lines);
    ASSERT_TRUE(unit_.WaitDone());
    if (c.succeeds) {
        EXPECT_EQ(EnabledButtons(), kAtStart);
        EXPECT_EQ(Main<QProgressBar>("DownloadProgressBar")->value(), 0);
    } else {
        // Still connected, free to try again; the bar stays where it was.
        EXPECT_EQ(EnabledButtons(), kConnectedAndLoaded);
        // One packet is the whole image, so the bar reaches 100 even in the rows where that packet
        // is refused or unanswered: it does not wait for the ACK.
        EXPECT_EQ(Main<QProgressBar>("DownloadProgressBar")->value(), 100);
        EXPECT_TRUE(form_->Session().GetLink().IsOpen()) << "the port was closed";
    }
}

// The rows pin down which failures get a line of their own. Silence after PROGRAM_WRITE is named,
// but a NAK there gives just the general error; a NAK to SET_APP_VALID or PMEM_DATA_ERASE is
// named, while an erase answer without STX is not. The last argument turns each row's label into
// part of the test name, so labels must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadOutcomeTest,
    ::testing::Values(
        DownloadCase{"packetUnanswered",
                     p::PROGRAM_WRITE,
                     {},
                     {"No ACK response after PROGRAM_WRITE", "ERROR downloading code!"},
                     false},
        DownloadCase{
            "packetNak", p::PROGRAM_WRITE, {p::STX, p::NAK}, {"ERROR downloading code!"}, false},
        DownloadCase{"setAppValidNak",
                     p::SET_APP_VALID,
                     {p::STX, p::NAK},
                     {"No ACK response after SET_APP_VALID", "ERROR downloading code!"},
                     false},
        DownloadCase{
            "eraseWithoutStx", p::PMEM_DATA_ERASE, {p::ACK}, {"ERROR downloading code!"}, false},
        DownloadCase{"eraseNak",
                     p::PMEM_DATA_ERASE,
                     {p::STX, p::NAK},
                     {"No ACK response after PMEM_DATA_ERASE", "ERROR downloading code!"},
                     false},
        DownloadCase{"jumpNak",
                     p::JUMP,
                     {p::STX, p::NAK},
                     {"Main Application not valid", "Code download complete",
                      "Disconnected from Korvalith unit"},
                     true},
        DownloadCase{"jumpOther",
                     p::JUMP,
                     {p::STX, 0x00},
                     {"Invalid response after JUMP command", "Code download complete",
                      "Disconnected from Korvalith unit"},
                     true}),
    [](const auto& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace korvalith::test
