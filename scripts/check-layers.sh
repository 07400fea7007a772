#!/usr/bin/env bash
# Fails, naming file and line, when the core (link/, unit/, config/) includes Qt
# or anything from the fronts, the tools or the tests, when the benchmarks
# compile a source file of the tests instead of linking the test supports, or
# when korvalith-cli's ports/, output/, files/ or report/ include its commands/.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
status=0
if hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]|qt|app/|tools/|tests/|bench/)' link unit config); then
  echo "check-layers: the core includes Qt or a front:" >&2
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
             tools/cli/report); then
  echo "check-layers: korvalith-cli's ports/, output/, files/ or report/ include commands/:" >&2
  echo "$hits" >&2
  status=1
fi
if [ "$status" -eq 0 ]; then echo "check-layers: the core stands alone; the CLI's parts don't reach into its commands"; fi
exit "$status"
