# The front door. `make demo` and `make test` work on a fresh Debian machine:
# they (and make bench, make fuzz, make screenshots) install what is missing
# and say what first. make install, make package and make clean install
# nothing.
# make test CXX=clang++ builds with that compiler, in a folder named after it
# (build-clang++) so that a folder configured for another is never reused.
ifneq ($(origin CXX),default)
BUILD ?= build-$(notdir $(firstword $(CXX)))
override CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=$(firstword $(CXX))
# make deps installs clang for a clang++ build.
COMPILER_PACKAGES := $(if $(filter clang++%,$(notdir $(firstword $(CXX)))),clang)
endif
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-package
LIBCXX_BUILD ?= build-libcxx
PORTABLE_BUILD ?= build-portable
# Where make package leaves kalvor_<version>_<arch>.deb.
PACKAGE_DIR ?= .
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# make install PREFIX=/opt/kalvor DESTDIR=/tmp/stage, as GNU makefiles do
# (prefix= works as well).
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
DESTDIR ?=
# make demo KEEP=1 keeps the scratch directory of the run.
KEEP ?=

.PHONY: all deps build program test test-sanitize demo install package \
        screenshots clean bench fuzz

all: build

deps:
	@bash tools/install-deps.sh $(COMPILER_PACKAGES)

# Everything, tests and benchmarks included.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The program and its compressed manual page alone. A build folder made here
# first leaves the tests out; make build adds them later.
program:
	@command -v cmake >/dev/null 2>&1 || { echo "kalvor: cmake is not installed; make deps installs what building needs." >&2; exit 1; }
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target kalvor kalvor_docs

# The build's output goes to $(BUILD)/build.log (its end is shown when it
# fails); then one line a test, each failure's output and the summary.
test: deps
	@mkdir -p $(BUILD)
	@echo "kalvor test: building in $(BUILD)/ (output in $(BUILD)/build.log)"
	@$(MAKE) --no-print-directory build BUILD=$(BUILD) >$(BUILD)/build.log 2>&1 || \
	  { tail -n 25 $(BUILD)/build.log | fold -w 80; echo "kalvor test: the build failed; its whole output is in $(BUILD)/build.log" >&2; exit 1; }
	@bash tools/run-tests.sh $(BUILD) $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKALVOR_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Every test once more built by clang++ over libc++ in LIBCXX_BUILD, with
# GoogleTest compiled there from Debian's googletest sources.
.PHONY: test-libcxx
test-libcxx:
	@bash tools/install-deps.sh clang libc++-14-dev libc++abi-14-dev
	cmake -S . -B $(LIBCXX_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(LIBCXX_BUILD) -j $(JOBS)
	cd $(LIBCXX_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every test once more without the Linux extras (O_TMPFILE, /proc,
# fallocate, pipe2, ...) and without glibc's GNU extensions, in
# PORTABLE_BUILD: what a macOS or FreeBSD build would have to work with.
.PHONY: test-portable
test-portable: deps
	cmake -S . -B $(PORTABLE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=ON \
	  -DKALVOR_LINUX_EXTRAS=OFF $(CMAKE_FLAGS)
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Benchmarks side by side; writes bench/RESULTS.md and never fails on a figure.
bench: build
	@bash bench/run.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS, built with clang in FUZZ_BUILD; fails
# when one finds a fault. The seed corpus in fuzz/corpus is only read.
fuzz:
	@bash tools/install-deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_FUZZ=ON -DKALVOR_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kalvor_fuzzers
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Builds the program alone, with its output in a log instead of the terminal,
# then runs it on examples/DBRIDGE.CFG in a scratch directory.
demo:
	@bash tools/install-deps.sh --program
	@mkdir -p $(BUILD)
	@echo "kalvor demo: building the program in $(BUILD)/ (output in $(BUILD)/build.log)"
	@$(MAKE) --no-print-directory program BUILD=$(BUILD) >$(BUILD)/build.log 2>&1 || \
	  { tail -n 25 $(BUILD)/build.log | fold -w 80; echo "kalvor demo: the build failed; its whole output is in $(BUILD)/build.log" >&2; exit 1; }
	@KEEP=$(KEEP) bash tools/demo.sh $(BUILD)/kalvor

# The program goes in stripped: the build keeps its debugging symbols.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(prefix)" --strip

# Removes what make install put under the same PREFIX and DESTDIR.
.PHONY: uninstall
uninstall: program
	@bash tools/uninstall.sh $(BUILD) "$(prefix)" "$(DESTDIR)"

# kalvor_<version>_<arch>.deb in PACKAGE_DIR, built in PACKAGE_BUILD.
package:
	@JOBS=$(JOBS) bash tools/package.sh $(PACKAGE_BUILD) $(PACKAGE_DIR)

# The pictures in doc/: the program in xterm under Xvfb, and kalvor.exe
# under wine64 in the same xterm.
screenshots:
	@bash tools/install-deps.sh --program
	@$(MAKE) --no-print-directory program BUILD=$(BUILD)
	@$(MAKE) --no-print-directory windows
	@bash tools/screenshots.sh $(BUILD)/kalvor $(WINDOWS_BUILD)/kalvor.exe

# kalvor.exe, cross-compiled with MinGW-w64 in WINDOWS_BUILD, packed as
# kalvor-<version>-windows-x86_64.zip in PACKAGE_DIR; make test-windows
# builds and runs its unit tests under wine64. Both install the cross
# compiler, wine64 and zip where missing.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix googletest wine64 zip groff-base
WINDOWS_CMAKE := cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
.PHONY: windows test-windows
windows:
	@bash tools/install-deps.sh --program $(WINDOWS_PACKAGES)
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || $(WINDOWS_CMAKE) -DKALVOR_TESTS=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target kalvor
	@bash tools/windows-zip.sh $(WINDOWS_BUILD) $(PACKAGE_DIR)

# Then the Linux build in BUILD runs kalvor.exe under wine64 in a
# pseudo-terminal (the tests labelled windows), beside the Linux program.
test-windows:
	@bash tools/install-deps.sh $(WINDOWS_PACKAGES)
	$(WINDOWS_CMAKE) -DKALVOR_TESTS=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=ON \
	  -DKALVOR_WINDOWS_PROGRAM=$(abspath $(WINDOWS_BUILD))/kalvor.exe $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target kalvor kalvor_wine_e2e
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -L windows

# Lays the C++ sources out as .clang-format says (clang-format 14 or later).
.PHONY: format
format:
	@command -v clang-format >/dev/null 2>&1 || { echo "kalvor: clang-format is not installed (apt-get install clang-format)" >&2; exit 1; }
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-clang++ $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(LIBCXX_BUILD) \
	  $(PORTABLE_BUILD)
	rm -rf $(WINDOWS_BUILD)
	rm -f kalvor_*.deb kalvor-*-windows-*.zip
