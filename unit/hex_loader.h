#pragma once

#include <cstdio>

#include "unit/firmware_image.h"

namespace korvalith {

// Field conversions: every character has a value, none is rejected.
unsigned HexDigit(unsigned char c);
unsigned HexByte(const char* twoChars);
unsigned HexWord(const char* fourChars);

// Reads an Intel HEX file into the image. 1 when an end-of-file record was
// reached, else 0. A file that can't be opened changes nothing.
int LoadHexFile(const char* fileName, FirmwareImage& image);
int LoadHexFile(const char* fileName);  // into TheFirmwareImage()

// The same over an open stream (the fuzzer reads from memory). The stream is
// not closed.
int LoadHexStream(std::FILE* stream, FirmwareImage& image);

}  // namespace korvalith
