#!/usr/bin/env bash
# Fails, naming file and line, when the core (link/, unit/, config/) includes Qt
# or anything from the fronts, the tools or the tests, when a part of the core
# includes one it must not (only unit/ includes link/ and config/), when the benchmarks
# compile a source file of the tests instead of linking the test supports, or
# when korvalith-cli's ports/, output/, files/, report/ or station/ include its commands/,
# when the simulator or tools/common/ include korvalith-cli, or when the line's
# library (line/) includes Qt or a front, or the core includes it.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
status=0
if hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]|qt|app/|tools/|tests/|bench/)' link unit config); then
  echo "check-layers: the core includes Qt or a front:" >&2
  echo "$hits" >&2
  status=1
fi
# The line's library stands on the core: no Qt, no front, no tests; the core
# knows nothing of it.
if hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]|qt|app/|tools/|tests/|bench/)' line); then
  echo "check-layers: line/ includes Qt or a front:" >&2
  echo "$hits" >&2
  status=1
fi
if hits=$(grep -rnE '^\s*#\s*include\s*"line/' link unit config); then
  echo "check-layers: the core includes line/:" >&2
  echo "$hits" >&2
  status=1
fi
# Inside the core: link/ stands alone, config/ stands alone, unit/ speaks the
# protocol over link/ and keeps config/'s record.
if hits=$(grep -rnE '^\s*#\s*include\s*"(unit|config)/' link); then
  echo "check-layers: link/ includes unit/ or config/ (link stands alone):" >&2
  echo "$hits" >&2
  status=1
fi
if hits=$(grep -rnE '^\s*#\s*include\s*"(unit|link)/' config); then
  echo "check-layers: config/ includes unit/ or link/ (config stands alone):" >&2
  echo "$hits" >&2
  status=1
fi
if hits=$(grep -nE 'tests/[^ )]*\.cpp' bench/CMakeLists.txt); then
  echo "check-layers: bench/ compiles sources of tests/ (link korvalith_test_support):" >&2
  echo "$hits" >&2
  status=1
fi
# korvalith-cli's folders: the commands use the ports, the output and the
# files; none of those reaches back into the commands.
if hits=$(grep -rnE '^\s*#\s*include\s*"tools/cli/commands/' tools/cli/ports tools/cli/output tools/cli/files \
             tools/cli/report tools/cli/station); then
  echo "check-layers: korvalith-cli's ports/, output/, files/, report/ or station/ include commands/:" >&2
  echo "$hits" >&2
  status=1
fi
# The simulator and what every program shares stand beside korvalith-cli:
# what they need of it (Printable) lives in tools/common/.
if hits=$(grep -rnE '^\s*#\s*include\s*"tools/cli/' tools/sim tools/common); then
  echo "check-layers: tools/sim/ or tools/common/ include korvalith-cli's files:" >&2
  echo "$hits" >&2
  status=1
fi
if hits=$(grep -rnE '^\s*#\s*include\s*"tools/sim/' tools/common); then
  echo "check-layers: tools/common/ includes the simulator's files:" >&2
  echo "$hits" >&2
  status=1
fi
if [ "$status" -eq 0 ]; then echo "check-layers: the core stands alone, link/ and config/ under unit/, line/ on the core; the CLI's parts don't reach into its commands"; fi
exit "$status"
