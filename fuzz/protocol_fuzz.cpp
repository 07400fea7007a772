// The PC's side of the protocol against a unit that answers arbitrary bytes:
// the handshake, a configuration upload and restore, and a firmware download
// of an image whose addresses come from the input too. Every result must stay
// within what the callers are promised.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "config/config_record.h"
#include "fuzz/fuzz_device.h"
#include "link/serial_link.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"
#include "unit/programming.h"
#include "unit/version_line.h"

namespace {

using namespace korvalith;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

class CheckingReporter final : public Reporter {
public:
    void AppendLine(const std::string& line) override {
        static const std::set<std::string> known = {"No ACK response after PROGRAM_WRITE",
                                                    "No ACK response after SET_APP_VALID",
                                                    "No ACK response after PMEM_DATA_ERASE",
                                                    "Jumping to Main Application",
                                                    "Main Application not valid",
                                                    "Invalid response after JUMP command"};
        FUZZ_CHECK(known.count(line) == 1);
        ++lines;
    }
    void SetProgress(int position) override {
        FUZZ_CHECK(position >= last && position <= 100);
        last = position;
    }
    int last = 0;
    int lines = 0;
};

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
    auto image = ImageFrom(data, size);
    AttachPort(std::make_unique<fuzz::FuzzDevice>(data, size));

    const int connected = ConnectBootLoader();
    FUZZ_CHECK(connected == 0 || connected == 1);
    const std::string line = ComposeVersionLine(CurrentVersionBytes());
    FUZZ_CHECK(line.size() <= 50 && line.find('\0') == std::string::npos);

    ConfigRecord record{};
    const int uploaded = UploadConfiguration(record.data(), kRecordSize);
    FUZZ_CHECK(uploaded == 0 || uploaded == kRecordSize);
    if (uploaded) {
        const DecodedRecord decoded = DecodeRecord(record);
        FUZZ_CHECK(decoded.startUpText.size() <= kStartUpTextSize);
        PidStore store;
        StoreFromRecord(record, store);
        ConfigRecord again{};
        // What came from the unit always packs again.
        FUZZ_CHECK(PackRecord(decoded.panel, decoded.startUpText, store, again).empty());
    }
    const int restored = RestoreConfiguration(record.data(), kRecordSize);
    FUZZ_CHECK(restored == 0 || restored == kRecordSize);

    CheckingReporter reporter;
    const int downloaded = DownloadCode(*image, reporter);
    FUZZ_CHECK(downloaded == 0 || downloaded == 1);
    FUZZ_CHECK(reporter.lines <= 1);
    if (downloaded) FUZZ_CHECK(reporter.lines == 1);

    FUZZ_CHECK(DisconnectUnit() == 1);
    ClosePort();
    FUZZ_CHECK(DisconnectUnit() == 0);
    return 0;
}
