#pragma once

// A download as the window shows it: the status log's lines made from its
// result, and every position the progress bar was given.

#include <string>
#include <vector>

#include "link/link.h"
#include "unit/download_lines.h"
#include "unit/programming.h"
#include "unit/progress_sink.h"

namespace korvalith::test {

struct DownloadLog final : ProgressSink {
    void SetProgress(int position) override { progress.push_back(position); }
    DownloadResult result;
    std::vector<std::string> lines;
    std::vector<int> progress;
};

// DownloadCode on the link into `log`: 1 when it succeeded, else 0, as the
// window judges it.
inline int Download(Link& link, const FirmwareImage& image, DownloadLog& log) {
    log.result = DownloadCode(link, image, log);
    log.lines = DownloadLines(log.result);
    return log.result.Ok() ? 1 : 0;
}

}  // namespace korvalith::test
