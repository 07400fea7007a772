#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/config_record.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"
#include "tools/cli/station/fixture_machine.h"
#include "tools/cli/station/station_output.h"
#include "unit/firmware_image.h"

namespace korvalith::cli {

// What every fixture of a station shares, read-only but for the output.
struct StationJob {
    const Invocation& invocation;
    const FirmwareImage& image;
    std::string sha256;
    std::optional<ConfigRecord> record;  // --config: downloaded and read back after the code
    StationTiming timing;
    StationOutput& output;
};

// One fixture's port, on the calling thread, until the station stops: opens
// the device by name (again after it vanished), shakes hands at a modest
// pace, flashes each new unit, writes its --log record and tells its events.
// `console` carries the port's prefixed --verbose trace and the log. Gives
// kExitDone, or the exit code of a stop at once or of a log that failed.
int RunFixturePort(const StationJob& job, const Console& console, std::size_t index,
                   const std::string& device);

}  // namespace korvalith::cli
