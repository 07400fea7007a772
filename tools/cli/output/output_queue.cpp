#include "tools/cli/output/output_queue.h"

#include "tools/cli/limits.h"

namespace korvalith::cli {

bool OutputQueue::Put(Stream to, std::string text) {
    std::lock_guard lock(mutex_);
    // Each line counts its end too, so that empty lines are bounded as well.
    const std::size_t size = text.size() + 1;
    if (bytes_ + size > kMaxQueuedOutputBytes) {
        ++dropped_;
        return false;
    }
    bytes_ += size;
    lines_.push_back({to, std::move(text)});
    return true;
}

OutputQueue::Taken OutputQueue::Take() {
    std::lock_guard lock(mutex_);
    Taken taken;
    taken.lines.swap(lines_);
    taken.dropped = dropped_;
    bytes_ = 0;
    dropped_ = 0;
    return taken;
}

std::string DroppedLinesNotice(std::size_t dropped) {
    return "korvalith-cli: " + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
           " of output dropped: stdout or stderr took nothing for a while (the units went on)";
}

}  // namespace korvalith::cli
