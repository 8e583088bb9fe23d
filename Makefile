# The front door: `make demo` and `make test` work on a fresh Debian machine.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-sanitize demo install clean bench fuzz

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKALVOR_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Benchmarks side by side; writes bench/RESULTS.md and never fails on a figure.
bench: build
	@bash bench/run.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS, built with clang in build-fuzz; fails
# when one finds a fault. The seed corpus in fuzz/corpus is only read.
fuzz:
	@bash tools/install-deps.sh clang libclang-rt-14-dev
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_FUZZ=ON -DKALVOR_TESTS=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target kalvor_fuzzers
	@bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

demo: build
	@bash tools/demo.sh $(BUILD)/kalvor

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
