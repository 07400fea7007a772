/*
 * Judges ownership and access facts that the caller has already gathered; nothing here touches the
 * file system. Each refusal function returns a phrase to follow the file's name, or an empty
 * string when it finds no objection, and stops at the first one. The POSIX side looks at the uid
 * and the write bits of a file or folder, the Windows side at the owner and then at each access
 * entry.
 */
#include "link/file_trust.h"

#include <cstdio>

namespace korvalith {
namespace {

constexpr const char* kOnlyRoot =
    "; a system-wide assignment file is believed only when nobody but root may change it";
constexpr const char* kOnlyAdministrators =
    "; a system-wide assignment file is believed only when nobody but the administrators may "
    "change it";

// Masks off the file type, since callers may pass the whole st_mode: 0100664 is shown as 0664.
std::string Mode(std::uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Group or others may write.
bool OthersWrite(std::uint32_t mode) { return (mode & 022) != 0; }

constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Compares whole SID strings, so a person's own account doesn't match even if it belongs to the
// Administrators group.
bool Administrative(const std::string& sid) {
    return sid == kAdministrators || sid == kSystem || sid == kTrustedInstaller;
}

// The accounts an access list usually names, by the names Windows shows.
std::string Account(const std::string& sid) {
    struct Known {
        const char* sid;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {"S-1-1-0", "Everyone"},     {"S-1-3-0", "CREATOR OWNER"},
        {"S-1-3-4", "OWNER RIGHTS"}, {"S-1-5-11", "Authenticated Users"},
        {"S-1-5-32-545", "Users"},   {"S-1-5-32-546", "Guests"},
        {"S-1-5-4", "INTERACTIVE"},
    };
    for (const Known& known : kKnown) {
        if (sid == known.sid) return std::string(known.name) + " (" + sid + ")";
    }
    // An account not in the table is shown by its bare SID; the names serve the message only, not
    // the judgement.
    return sid;
}

// The rights that change the file or who may: write or append data, delete
// it, change its access list or owner, and the generic rights holding these.
constexpr std::uint32_t kFileWriteData = 0x0002;
constexpr std::uint32_t kFileAppendData = 0x0004;
constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kChanging = kFileWriteData | kFileAppendData | kDelete | kWriteDac |
                                    kWriteOwner | kGenericAll | kGenericWrite;

}  // namespace

std::string PosixFileRefusal(const PosixOwnership& file) {
    if (file.uid != 0) {
        return "is owned by uid " + std::to_string(file.uid) + ", not root" + kOnlyRoot;
    }
    // 0664 & 022 leaves 020 and is refused; 0644 leaves 0 and passes.
    if (OthersWrite(file.mode)) {
        return "may be written by users other than root (mode " + Mode(file.mode) + ")" + kOnlyRoot;
    }
    return "";
}

std::string PosixTrustRefusal(const std::string& folder, const PosixOwnership& file,
                              const PosixOwnership& folderFacts) {
    const std::string refusal = PosixFileRefusal(file);
    // The folder is looked at only once the file itself has passed, so a message names one cause.
    return refusal.empty() ? PosixFolderRefusal(folder, folderFacts) : refusal;
}

std::string PosixFolderRefusal(const std::string& folder, const PosixOwnership& folderFacts) {
    // Whoever may write a folder on the way may put another file, or another
    // folder, in the place of what is there.
    if (folderFacts.uid != 0) {
        return "is in the folder " + folder + ", which uid " + std::to_string(folderFacts.uid) +
               " owns, not root" + kOnlyRoot;
    }
    // The sticky bit is no excuse: a folder with mode 1777 is refused although it limits who may
    // delete there.
    if (OthersWrite(folderFacts.mode)) {
        return "is in the folder " + folder + ", which users other than root may write (mode " +
               Mode(folderFacts.mode) + ")" + kOnlyRoot;
    }
    return "";
}

std::string WindowsTrustRefusal(const WindowsSecurity& security) {
    // The owner comes first because Windows ordinarily lets an owner rewrite the access list,
    // whatever its entries say.
    if (!Administrative(security.ownerSid)) {
        return "is owned by " + Account(security.ownerSid) +
               ", not by Administrators, SYSTEM or TrustedInstaller" + kOnlyAdministrators;
    }
    // No list is not the same as an empty one: an empty list grants nobody anything and passes the
    // loop below.
    if (!security.hasDacl)
        return "has no access list: anyone may change it" + std::string(kOnlyAdministrators);
    for (const WindowsAce& ace : security.aces) {
        // Denying entries are skipped, not set against the allowing ones, so a grant is refused
        // even where an earlier denial would cancel it.
        if (!ace.allows || ace.inheritOnly || Administrative(ace.sid)) continue;
        // One shared bit is enough: 0x001301BF contains delete, write and append and is refused,
        // while the read-only 0x00120089 shares none.
        if ((ace.mask & kChanging) != 0) {
            char mask[12];
            std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(ace.mask));
            return "lets " + Account(ace.sid) + " change it (access " + mask + ")" +
                   kOnlyAdministrators;
        }
    }
    return "";
}

}  // namespace korvalith
