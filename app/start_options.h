#pragma once

namespace korvalith {

// What the window's command line asks for. The window itself takes no
// arguments (those of the toolkit, such as -platform, pass on to it); --help
// and --version print and end before any display is needed.
enum class StartRequest { kWindow, kHelp, kVersion };

// The first of --help / -h / --version in argv decides; anything else opens
// the window.
StartRequest ReadStartOptions(int argc, const char* const* argv);

const char* WindowUsageText();

}  // namespace korvalith
