#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

#include "unit/firmware_image.h"
#include "unit/hex_diagnostics.h"

namespace korvalith {

// Field conversions: every character has a value, none is rejected.
unsigned HexDigit(unsigned char c);
unsigned HexByte(const char* twoChars);
unsigned HexWord(const char* fourChars);

// Reads an Intel HEX file into the image. 1 when an end-of-file record was
// reached, else 0. A file that can't be opened changes nothing.
int LoadHexFile(const char* fileName, FirmwareImage& image);

// The same, noting why a load failed and what a load that succeeded passed
// over or took as it stood: damaged records, lines skipped after extended
// address records. The result and the image are exactly those of the plain load.
int LoadHexFile(const char* fileName, FirmwareImage& image, HexDiagnostics& diagnostics);

// The same over an open stream (the fuzzer reads from memory). The stream is
// not closed, and nothing after the end-of-file record is read from it.
int LoadHexStream(std::FILE* stream, FirmwareImage& image);
int LoadHexStream(std::FILE* stream, FirmwareImage& image, HexDiagnostics& diagnostics);

// Sees every byte of a file, once and in order, as the load reads it.
using HexBytesSeen = std::function<void(const char* bytes, std::size_t count)>;

// The same, showing `seen` the file's bytes as they are read and then reading
// the rest of the file after the load for it alone, so that it gets the whole
// file exactly as it was loaded: a pipe can't be read twice, and a file may
// change between two reads.
int LoadHexFile(const char* fileName, FirmwareImage& image, HexDiagnostics& diagnostics,
                const HexBytesSeen& seen);
int LoadHexStream(std::FILE* stream, FirmwareImage& image, HexDiagnostics& diagnostics,
                  const HexBytesSeen& seen);

}  // namespace korvalith
