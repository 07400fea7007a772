#pragma once

namespace korvalith::tools {

// The exit status of a program that could not give a closed stdin, stdout or
// stderr the null device: sysexits' EX_OSFILE, a file the system must have
// (/dev/null, NUL) that can't be opened.
inline constexpr int kExitNoNullDevice = 72;

// Gives each of stdin, stdout and stderr that the program was started without
// (closed by `>&-`, a scheduler or a daemon's set-up) the null device. Called
// first thing in main: a closed descriptor would otherwise go to the next file
// the program opens, and a serial port opened as stdout takes every printed
// line as bytes for the unit.
//
// false when the null device can't be opened for one of them: the program
// must then end at once with kExitNoNullDevice, doing nothing. Why is told on
// stderr, "PROGRAM: /dev/null can't be opened ...", when stderr is there.
bool OpenMissingStandardStreams(const char* program);

}  // namespace korvalith::tools
