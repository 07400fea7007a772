#pragma once

#include <memory>
#include <string>

namespace korvalith::sim {

// The unit's end of the serial line: the master of a pseudo-terminal pair
// whose slave the PC opens. The simulator keeps a slave descriptor of its own
// open, so the PC can close and reopen the port without hanging up the line.
class PtyLine {
public:
    // Gives nothing with `error` set when no pseudo-terminal can be had.
    static std::unique_ptr<PtyLine> Open(std::string& error);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Descriptor that becomes readable when a program opens or closes the
    // slave; -1 when the platform does not tell.
    int WatchFd() const { return watch_; }
    // Takes the open and close events from WatchFd. Once no program but the
    // simulator holds the slave, its exclusive mode is cleared: a PC that
    // set it and ended without clearing it (killed, crashed) would otherwise
    // lock every later open out, since the simulator's own descriptor keeps
    // the terminal, and with it the mode, alive.
    void TakeWatchEvents();

    // Closes both ends: the PC's reads and writes fail from now on.
    void Drop();
    bool Dropped() const { return master_ < 0; }

private:
    PtyLine(int master, int slave, std::string slavePath);

    int master_;
    int heldSlave_;
    int watch_ = -1;
    int othersHolding_ = 0;
    std::string slavePath_;
};

// A symbolic link to the line at a stable path. An existing symbolic link
// there is replaced in one step; anything else is left alone and refused.
// The link is removed at the end if it still points at this line.
class LineLink {
public:
    static std::unique_ptr<LineLink> Make(const std::string& path, const std::string& target,
                                          std::string& error);
    ~LineLink();
    LineLink(const LineLink&) = delete;
    LineLink& operator=(const LineLink&) = delete;

private:
    LineLink(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}
    std::string path_;
    std::string target_;
};

}  // namespace korvalith::sim
