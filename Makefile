# The two entry points of the README, and a few helpers. Every target installs what it needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)
CMAKE_FLAGS ?=

FUZZ_DIR ?= build-fuzz

.PHONY: all deps configure build run test install sanitize fuzz-build fuzz-smoke fuzz bench format clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program alone: no test or benchmark stands between a fresh clone and the window.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Tarvox
	$(BUILD_DIR)/bin/Tarvox

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# Into the prefix the build was configured with (/usr/local unless CMAKE_FLAGS said otherwise),
# under DESTDIR when it is given, as a packager stages it.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

# The whole suite again, built with address and undefined-behaviour checks. Checked code runs
# a few times slower and the engine's tests each use every core, so half as many tests at once
# leave the desktop tests, which wait in real time, the time a user's machine would give them.
SANITIZE_TEST_JOBS ?= $(shell echo $$(( $(JOBS) > 3 ? ($(JOBS) + 1) / 2 : $(JOBS) )))
sanitize: deps
	@$(MAKE) --no-print-directory test BUILD_DIR=build-sanitize TEST_JOBS=$(SANITIZE_TEST_JOBS) CMAKE_FLAGS="-DTARVOX_SANITIZE=ON -DTARVOX_BUILD_BENCHMARKS=OFF"

# The fuzz targets, built by clang with the address and undefined-behaviour checks.
fuzz-build: deps
	@test -f $(FUZZ_DIR)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOX_FUZZ=ON
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

# A minute of each fuzz target from the committed corpus, as CI runs it.
fuzz-smoke: fuzz-build
	scripts/fuzz.sh $(FUZZ_DIR) 60 1

# A long run on every core: FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 1800
fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

# The engine's own figures, then Tarvox against SciPy, SoX, FFmpeg and fconvolver on whole batches,
# against a SciPy pool and GNU parallel with FFmpeg on every core, its loudness against FFmpeg's,
# and the Python package against SciPy.
bench: build
	@scripts/install-deps.sh --bench
	$(BUILD_DIR)/bin/tarvox-bench
	/usr/bin/python3 scripts/bench/peers.py run
	/usr/bin/python3 scripts/bench/peers.py scale
	/usr/bin/python3 scripts/bench/loudness.py
	/usr/bin/python3 scripts/bench/python.py $(BUILD_DIR)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-sanitize $(FUZZ_DIR)
