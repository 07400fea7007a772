// Takes the right to change one registry key under HKEY_LOCAL_MACHINE from
// everyone, leaving them the right to read it: as Windows keeps a device's
// keys from a user who is not an administrator. Wine runs every program as
// one, so the wine tests make that refusal with this.
//
//     deny_key_writes.exe "SYSTEM\CurrentControlSet\Enum\...\Device Parameters"

#include <cstdio>

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: deny_key_writes KEY (under HKEY_LOCAL_MACHINE)\n");
        return 2;
    }
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, WRITE_DAC, &key);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "deny_key_writes: can't open %s: error %ld\n", argv[1], status);
        return 1;
    }
    // A protected list with one entry: everyone may read the key.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        std::fprintf(stderr, "deny_key_writes: no descriptor: error %lu\n", GetLastError());
        return 1;
    }
    status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "deny_key_writes: can't set the key's rights: error %ld\n", status);
        return 1;
    }
    return 0;
}
