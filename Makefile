# One-command entry points. `make test` and `make demo` set up a fresh Debian 12 machine (as root).
WERROR := $(if $(CI),ON,OFF)
# Compile jobs: one per core. Tests: two per core, since most of a test's time is spent waiting on
# simulated dispensers and bounded timeouts (docs/testing.md).
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))

.PHONY: all deps configure build test test-default test-asan fuzz soak demo bench screenshots \
        format check-format tidy clean windows-deps windows-build test-windows windows \
        screenshots-windows transcripts

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake --preset default -DULVEK_WERROR=$(WERROR)

# The programs and every test program (not the benchmarks, nor the programs that only make the
# documentation's pictures: `make bench` and `make screenshots` build those).
build: configure
	cmake --build --preset default -j $(JOBS)

test-default: build
	ctest --preset default -j $(TEST_JOBS)

test-asan: deps
	cmake --preset asan -DULVEK_WERROR=$(WERROR)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(TEST_JOBS)

# The format check first (it needs no build), then every test, then the core tests again under the
# sanitizers, then the Windows build's tests under Wine and its zip.
test: check-format test-default test-asan test-windows

# Every fuzz target for FUZZ_SECONDS seconds each (make fuzz FUZZ_SECONDS=60).
fuzz: deps
	$(if $(FUZZ_SECONDS),FUZZ_SECONDS=$(FUZZ_SECONDS)) JOBS=$(JOBS) ULVEK_WERROR=$(WERROR) bash scripts/fuzz.sh

# The long soak: 64 upgrade sessions for 10 minutes (the short form runs in make test).
soak: build
	ULVEK_SOAK_SESSIONS=$(or $(SOAK_SESSIONS),64) ULVEK_SOAK_SECONDS=$(or $(SOAK_SECONDS),600) \
	  build/default/tests/soak/soak_test

# Windows: cross-built with mingw-w64 and run under Wine. The Windows libraries come from the cache
# that scripts/windows-deps.sh fills (ULVEK_WIN_DEPS picks its place).
WIN_DEPS_DIR = $$(bash scripts/windows-deps.sh | tail -n 1)

windows-deps:
	bash scripts/install-deps.sh --windows
	bash scripts/windows-deps.sh

windows-build: windows-deps
	export ULVEK_WIN_DEPS_DIR="$(WIN_DEPS_DIR)" && \
	  cmake --preset windows-cross -DULVEK_WERROR=$(WERROR) && \
	  cmake --build --preset windows-cross -j $(JOBS)

# dist/ulvek-ftp-tool-win64.zip and, beside it, the installer dist/ulvek-ftp-tool-<version>-x64.msi
windows: windows-build
	bash scripts/package-windows.sh build/windows-cross "$(WIN_DEPS_DIR)"

# The core and command-line tests and a whole upgrade under Wine, then the zip, unzipped into an
# empty folder, upgrading a simulated dispenser in a fresh Wine prefix, and the installer:
# installed over an older version, used, and removed.
test-windows: windows
	ctest --preset windows-cross -j $(TEST_JOBS)
	bash scripts/windows/check-zip.sh
	bash scripts/windows/check-msi.sh

# Only the program the demo runs.
demo: configure
	cmake --build --preset default -j $(JOBS) --target $(if $(GUI),ulvek-ftp-tool,ulvek-upgrade)
	bash scripts/demo.sh $(if $(GUI),--gui,)

bench: configure
	cmake --build --preset default -j $(JOBS) --target benchmarks
	bash scripts/bench.sh

screenshots: configure
	cmake --build --preset default -j $(JOBS) --target documentation_programs
	bash scripts/screenshots.sh

# Whole upgrades of simulated dispensers with both front ends, written down for diff
# (docs/transcripts.md).
transcripts: configure
	cmake --build --preset default -j $(JOBS) --target ulvek-upgrade ulvek-dialog-upgrade
	/usr/bin/python3 scripts/upgrade-transcript.py build/default/transcripts

# The same pictures of the dialogs under Wine, from the Windows zip, into docs/screenshots/windows/.
screenshots-windows: windows
	bash scripts/screenshots.sh --windows

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails when a tracked C++ file differs from what `make format` would make of it.
check-format: deps
	bash scripts/check-format.sh

# clang-tidy (.clang-tidy) over every C++ source of the default build, through its compile database.
tidy: configure
	JOBS=$(JOBS) bash scripts/tidy.sh build/default

clean:
	rm -rf build dist
