#include <cstdint>
#include <string>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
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

BelievedOpen OpenBelievedFile(const std::string& path, const std::string& /*root*/) {
    BelievedOpen result;
    // Shared for reading alone: nobody writes, renames or deletes the file
    // while it is judged and read.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            result.missing = true;
        } else {
            result.reason = "can't be read (Windows error " + std::to_string(error) + ")";
        }
        return result;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        result.reason = "is not a regular file";
        return result;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetSecurityInfo(file, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        CloseHandle(file);
        result.reason = "its owner and access list can't be read (Windows error " +
                        std::to_string(status) + ")";
        return result;
    }
    WindowsSecurity security;
    security.ownerSid = SidText(owner);
    security.hasDacl = dacl != nullptr;
    if (dacl != nullptr) security.aces = Entries(dacl);
    LocalFree(descriptor);
    result.reason = WindowsTrustRefusal(security);
    if (!result.reason.empty()) {
        CloseHandle(file);
        return result;
    }
    // The C library's descriptor on the same handle: what was judged is read.
    result.fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (result.fd < 0) {
        CloseHandle(file);
        result.reason = "can't be read";
    }
    return result;
}

}  // namespace korvalith
