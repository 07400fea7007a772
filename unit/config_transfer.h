#pragma once

namespace korvalith {

// The configuration commands travel without STX. Upload and restore give n
// when the unit answered CONFIG_DATA (the n reads always run; a missing byte is
// stored as 0x00), 0 otherwise with the buffer untouched.
int UploadConfiguration(unsigned char* buffer, int n);
int RestoreConfiguration(unsigned char* buffer, int n);

// CONFIG_DATA, a 3 ms pause, then the n bytes as one block. Nothing is read.
int DownloadConfiguration(const unsigned char* buffer, int n);

}  // namespace korvalith
