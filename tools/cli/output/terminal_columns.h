#pragma once

namespace korvalith::cli {

// How many columns the terminal on stderr shows: 80 when it can't tell, and
// never fewer than 20 nor more than 1000.
int TerminalColumns();

}  // namespace korvalith::cli
