#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvalith {

// Whether the system-wide assignment file may be believed: it chooses the
// device every user's Port 1 and Port 2 open, so anyone who may change it
// may send everyone's firmware and configuration transfers wherever they
// like. It is believed only when nobody but the system's administrators may
// change it.

// Why the file at the path is not to be believed, or "" when it is (or when
// nothing is there: reading it says so). Never throws.
using TrustCheck = std::function<std::string(const std::string& path)>;

// The platform's check: on Linux the owner and mode of the file and of its
// folder, after following links; on Windows the owner and access list of the
// file.
std::string SystemFileTrust(const std::string& path);

// Who owns a file or folder and its mode bits, as stat gives them.
struct PosixOwnership {
    std::uint32_t uid = 0;
    std::uint32_t mode = 0;  // the permission bits (07777)
};

// The judgement on Linux, as sshd makes it of its own files: root owns the
// file and its folder, and neither its group nor others may write either.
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
