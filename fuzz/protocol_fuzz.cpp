// The PC's side of the protocol against a unit that answers arbitrary bytes:
// the handshake, a configuration upload and restore, and a firmware download
// of an image whose addresses come from the input too. Every result must stay
// within what the callers are promised.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "fuzz/fuzz_device.h"
#include "unit/config_transfer.h"
#include "unit/download_lines.h"
#include "unit/service_session.h"
#include "unit/version_line.h"

namespace {

using namespace korvalith;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

class CheckingProgress final : public ProgressSink {
public:
    void SetProgress(int position) override {
        FUZZ_CHECK(position >= last && position <= 100);
        last = position;
    }
    int last = 0;
};

// What a download's result promises, whatever the unit answered.
void CheckDownload(const DownloadResult& result, const FirmwareImage& image) {
    static const std::set<std::string> known = {"No ACK response after PROGRAM_WRITE",
                                                "No ACK response after SET_APP_VALID",
                                                "No ACK response after PMEM_DATA_ERASE",
                                                "Jumping to Main Application",
                                                "Main Application not valid",
                                                "Invalid response after JUMP command"};
    const std::vector<std::string> lines = DownloadLines(result);
    FUZZ_CHECK(lines.size() <= 1);
    for (const std::string& line : lines) FUZZ_CHECK(known.count(line) == 1);
    // Only a download whose JUMP was begun to be answered succeeds, and then
    // the log always says how.
    FUZZ_CHECK(result.Ok() == (result.jump != JumpAnswer::kNotReached));
    if (result.Ok()) FUZZ_CHECK(lines.size() == 1);
    FUZZ_CHECK(result.ApplicationStarted() ==
               (lines == std::vector<std::string>{"Jumping to Main Application"}));
    FUZZ_CHECK(result.packetsSent >= 0 && result.wordsSent >= result.packetsSent);
    FUZZ_CHECK(static_cast<std::uint32_t>(result.wordsSent) <= image.wordCount);
    if (result.Ok()) FUZZ_CHECK(static_cast<std::uint32_t>(result.wordsSent) == image.wordCount);
}

// The image: up to 64 words whose addresses step by the input's choice, so
// gaps, repeats, steps back and 64-byte boundaries all occur.
std::unique_ptr<FirmwareImage> ImageFrom(const std::uint8_t*& data, std::size_t& size) {
    auto image = std::make_unique<FirmwareImage>();
    if (size == 0) return image;
    const std::size_t words = std::min<std::size_t>(data[0] % 65, size - 1);
    std::uint16_t address = 0xFFC0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint8_t step = data[1 + i];
        address = static_cast<std::uint16_t>(address +
                                             ((step & 0x80) ? -(step & 0x0F) : (step & 0x0F) * 2));
        image->words[i] = ImageWord{address, step, static_cast<std::uint8_t>(~step)};
    }
    image->wordCount = static_cast<std::uint32_t>(words);
    image->startAddressByte0 = 0x12;
    image->startAddressByte2 = 0x34;
    data += 1 + words;
    size -= 1 + words;
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ServiceSession session;
    Link& link = session.GetLink();
    FirmwareImage& image = session.State().image;
    image = *ImageFrom(data, size);
    link.Attach(std::make_unique<fuzz::FuzzDevice>(data, size));

    const ExchangeResult connected = session.ConnectBootLoader();
    if (connected.Ok()) FUZZ_CHECK(connected.answer.size() >= 2);
    const std::string line = ComposeVersionLine(session.CurrentVersionBytes());
    FUZZ_CHECK(line.size() <= 50 && line.find('\0') == std::string::npos);

    ConfigRecord record{};
    const bool uploaded = UploadConfiguration(link, record.data(), kRecordSize).Ok();
    if (uploaded) {
        const DecodedRecord decoded = DecodeRecord(record);
        FUZZ_CHECK(decoded.startUpText.size() <= kStartUpTextSize);
        PidStore store;
        StoreFromRecord(record, store);
        ConfigRecord again{};
        // What came from the unit always packs again.
        FUZZ_CHECK(PackRecord(decoded.panel, decoded.startUpText, store, again).empty());
    }
    // A failed restore leaves the record as it was.
    const ConfigRecord before = record;
    if (!RestoreConfiguration(link, record.data(), kRecordSize).Ok()) FUZZ_CHECK(record == before);

    CheckingProgress progress;
    CheckDownload(session.DownloadCode(progress), image);

    FUZZ_CHECK(session.DisconnectUnit().Ok());
    session.ClosePort();
    FUZZ_CHECK(!session.DisconnectUnit().Ok());
    return 0;
}
