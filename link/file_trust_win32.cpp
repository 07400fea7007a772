#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include "link/file_trust.h"

namespace korvalith {
namespace {

std::string SidText(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) return "(no owner)";
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "(an account that can't be named)";
    std::string result = text;
    LocalFree(text);
    return result;
}

// Every entry of the list as the judgement reads it. An entry of another
// kind than allow or deny (a conditional or an object entry) is counted as
// one that may grant anything.
std::vector<WindowsAce> Entries(PACL dacl) {
    std::vector<WindowsAce> entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        WindowsAce entry;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Both kinds share the allowing entry's layout.
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            entry.sid = SidText(&ace->SidStart);
            entry.mask = ace->Mask;
        } else if (header->AceType == SYSTEM_AUDIT_ACE_TYPE) {
            continue;
        } else {
            entry.sid = "(an entry of type " + std::to_string(header->AceType) + ")";
            entry.mask = GENERIC_ALL;
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

std::string SystemFileTrust(const std::string& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoA(
        path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return "";
    if (status != ERROR_SUCCESS) {
        return "its owner and access list can't be read (Windows error " + std::to_string(status) +
               ")";
    }
    WindowsSecurity security;
    security.ownerSid = SidText(owner);
    security.hasDacl = dacl != nullptr;
    if (dacl != nullptr) security.aces = Entries(dacl);
    LocalFree(descriptor);
    return WindowsTrustRefusal(security);
}

}  // namespace korvalith
