# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
SAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WIN_BUILD ?= build-windows
# The Windows build of the command-line tool, which the main pass tests under wine.
WIN_CLI := $(CURDIR)/$(WIN_BUILD)/bin/korvalith-cli.exe
JOBS ?= $(shell nproc)
CTEST_ENV := QT_QPA_PLATFORM=offscreen
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The ThreadSanitizer pass: the tests of the concurrent paths (several units
# at once, the station's fixtures, the name lookup on a thread of its own,
# the line's database connection whose steps run on threads of their own),
# built with the tool and the virtual unit they run, not the whole tree. A
# test named here is built and run.
TSAN_TESTS := unit_lines_test station_board_test cli_several_units_test slow_name_test cli_station_test \
              database_connection_test database_slow_name_test
TSAN_TARGETS := korvalith-cli korvalith-sim $(TSAN_TESTS)

# A build folder keeps the generator it was configured with; a new one gets
# Ninja when it is there.
generator = $(shell sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' $(1)/CMakeCache.txt 2>/dev/null | grep . || \
              (command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles"))
# ccache, when present, keyed on paths relative to the source tree so that
# work trees and clean clones share hits.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

.PHONY: all setup build build-sanitize build-tsan test test-main test-linux test-windows \
        test-sanitize test-tsan run \
        bench fuzz clean format format-check package windows windows-zip windows-msi

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G "$(call generator,$(BUILD))" -DKORVALITH_WERROR=ON $(LAUNCHER) \
	      -DKORVALITH_WINDOWS_CLI=$(WIN_CLI)
	cmake --build $(BUILD) -j $(JOBS)

# korvalith.exe and korvalith-cli.exe for 64-bit Windows, cross-built with
# MinGW-w64: static programs that need no DLL beyond Windows' own, built for
# release without debug information (which made a 69 MB korvalith-cli.exe,
# shipped as it was in the zip, and a fifth of the build's time), at -O2 as
# on Linux (GCC 12 at CMake's release -O3 warns falsely of overlapping copies
# inside std::string). The window
# links a static Qt 6 for Windows that scripts/windows-qt.sh builds from
# Debian's source once per machine, outside the tree (it says how long that
# takes); QT_WINDOWS=/path/to/Qt names another one instead.
windows: setup
	@qt="$(QT_WINDOWS)"; if [ -z "$$qt" ]; then qt=$$(bash scripts/windows-qt.sh) || exit 1; fi; \
	set -x; cmake -S . -B $(WIN_BUILD) -G "$(call generator,$(WIN_BUILD))" -DKORVALITH_WERROR=ON $(LAUNCHER) \
	      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
	      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	      -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	      -DCMAKE_PREFIX_PATH="$$qt" -DQT_HOST_PATH=/usr \
	      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The programs with their README and the sample firmware, in one zip file.
windows-zip: windows
	cmake --build $(WIN_BUILD) --target korvalith-cli-zip

# The Windows installer, $(WIN_BUILD)/korvalith-VERSION-x64.msi (wixl): both
# programs, the README and the sample firmware, a Start menu shortcut, the
# folder on the system PATH. `make windows` builds it too.
windows-msi: windows
	cmake --build $(WIN_BUILD) --target korvalith-msi

# The format check, the whole suite, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then several units served
# at once under ThreadSanitizer. scripts/test.sh builds the Windows Qt in the
# background meanwhile, and runs the tests of the Windows programs last.
test: setup format-check
	@bash scripts/test.sh

# The main pass: the Linux build's tests, then those of the Windows programs.
test-main: test-linux test-windows

test-linux: build
	cd $(BUILD) && $(CTEST_ENV) ctest --output-on-failure -j $(JOBS) -LE windows

test-windows: build windows
	cd $(BUILD) && $(CTEST_ENV) ctest --output-on-failure -j $(JOBS) -L windows

build-sanitize: setup
	cmake -S . -B $(SAN_BUILD) -G "$(call generator,$(SAN_BUILD))" -DKORVALITH_SANITIZE=ON \
	      -DKORVALITH_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(LAUNCHER)
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SAN_BUILD) && $(CTEST_ENV) $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

# Only what the concurrent path needs, without the window: the tool runs as a
# child of the tests, so a race in it fails them (exit 66).
build-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G "$(call generator,$(TSAN_BUILD))" -DKORVALITH_TSAN=ON \
	      -DKORVALITH_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	cd $(TSAN_BUILD)/bin && for test in $(TSAN_TESTS); do $(TSAN_ENV) ./$$test || exit 1; done

# The Debian package $(BUILD)/korvalith_VERSION_ARCH.deb, made by CPack from
# the main build.
package: build
	cd $(BUILD) && cpack -G DEB

run: build
	@bash scripts/run.sh $(BUILD)

bench: build windows
	@bash scripts/bench.sh $(BUILD) $(WIN_CLI)

fuzz: setup
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Rewrites every C++ file in the house style (.clang-format).
format: setup
	@clang-format -i $(FORMAT_FILES)

# Fails, naming the files, when any C++ file differs from the house style.
format-check: setup
	@bash scripts/format-check.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(WIN_BUILD) build-fuzz
