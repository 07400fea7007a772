#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvalith {

// Whether the system-wide assignment file may be believed: it chooses the
// device every user's Port 1 and Port 2 open, so anyone who may change it
// may send everyone's firmware and configuration transfers wherever they
// like. It is believed only when nobody but the system's administrators may
// change it.

// The system-wide file opened for reading, judged on what was opened, so
// that what is read is what was judged: nothing found between the judgement
// and the read can swap the file or a folder on its way.
//
// On Linux every folder from `root` ("/"; a test's folder stands in for it)
// down to the file is opened in turn, each relative to the one before and
// judged by its descriptor, the folders a link on the way stands in
// included; the file is then opened in the last of them, never through a
// link, and judged by its descriptor. A link's target is followed inside
// `root`. On Windows the file's owner and access list are read from the
// opened handle, which nobody may write while it is open.
struct BelievedOpen {
    int fd = -1;           // open for reading (a C library descriptor) when believed
    bool missing = false;  // nothing there: reading it says so, and that is no problem
    std::string reason;    // else why it is not read: not believed, or can't be
};
BelievedOpen OpenBelievedFile(const std::string& path, const std::string& root = "/");

// Who owns a file or folder and its mode bits, as stat gives them.
struct PosixOwnership {
    std::uint32_t uid = 0;
    std::uint32_t mode = 0;  // the permission bits (07777)
};

// The judgement on Linux, as sshd makes it of its own files: root owns the
// file and every folder on its way, and neither their group nor others may
// write any of them; "" when believed.
std::string PosixFileRefusal(const PosixOwnership& file);
std::string PosixFolderRefusal(const std::string& folder, const PosixOwnership& folderFacts);
// The file, then its folder.
std::string PosixTrustRefusal(const std::string& folder, const PosixOwnership& file,
                              const PosixOwnership& folderFacts);

// One entry of a Windows access list.
struct WindowsAce {
    bool allows = true;        // an allowing entry; a denying one grants nothing
    bool inheritOnly = false;  // only for what is made inside: not the file's own
    std::string sid;           // "S-1-5-32-544"
    std::uint32_t mask = 0;    // the access rights
};

// A file's owner and access list, as its security descriptor gives them.
struct WindowsSecurity {
    std::string ownerSid;
    bool hasDacl = true;  // without an access list everyone may do anything
    std::vector<WindowsAce> aces;
};

// The judgement on Windows: the owner is Administrators, SYSTEM or
// TrustedInstaller, and no entry lets anyone else write, append, delete, or
// change the list or the owner.
std::string WindowsTrustRefusal(const WindowsSecurity& security);

}  // namespace korvalith
