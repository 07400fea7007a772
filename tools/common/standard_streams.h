#pragma once

namespace korvalith::tools {

// Gives each of stdin, stdout and stderr that the program was started without
// (closed by `>&-`, a scheduler or a daemon's set-up) the null device. Called
// first thing in main: a closed descriptor would otherwise go to the next file
// the program opens, and a serial port opened as stdout takes every printed
// line as bytes for the unit.
void OpenMissingStandardStreams();

}  // namespace korvalith::tools
