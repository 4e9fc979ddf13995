# The two entry points of the README, and a few helpers. Every target installs what it needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test sanitize bench format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/Tarvox

test: build
	xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite again, built with address and undefined-behaviour checks.
sanitize: deps
	@$(MAKE) --no-print-directory test BUILD_DIR=build-sanitize CMAKE_FLAGS="-DTARVOX_SANITIZE=ON -DTARVOX_BUILD_BENCHMARKS=OFF"

# The engine's own figures, then Tarvox against SciPy, SoX and FFmpeg on whole batches.
bench: build
	@scripts/install-deps.sh --bench
	$(BUILD_DIR)/bin/tarvox-bench
	/usr/bin/python3 scripts/bench/peers.py run
	/usr/bin/python3 scripts/bench/peers.py scale

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
