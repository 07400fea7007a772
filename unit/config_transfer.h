#pragma once

#include "link/link.h"
#include "unit/exchange_result.h"

namespace korvalith {

// The configuration commands travel without STX. Upload and restore succeed
// when the unit answered CONFIG_DATA (the n reads always run; a missing byte is
// stored as 0x00; the answer holds the bytes that came); on failure the buffer
// is untouched.
ExchangeResult UploadConfiguration(Link& link, unsigned char* buffer, int n);
ExchangeResult RestoreConfiguration(Link& link, unsigned char* buffer, int n);

// CONFIG_DATA, a 3 ms pause, then the n bytes as one block. Nothing is read.
ExchangeResult DownloadConfiguration(Link& link, const unsigned char* buffer, int n);

}  // namespace korvalith
