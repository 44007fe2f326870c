# make test   installs what is missing, builds native, sanitized and WebAssembly, runs every test
# make bench  builds optimised and runs the benchmarks
# make run    builds and starts the program

JOBS      ?= $(shell nproc)
BUILD     ?= build
NATIVE    := $(BUILD)/native
ASAN      := $(BUILD)/asan
WASM      := $(BUILD)/wasm
CTEST     := ctest --output-on-failure -j $(JOBS)
export NODE_PATH := /usr/share/nodejs
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1

.PHONY: test bench bootstrap native asan wasm test-native test-asan test-wasm clean

test: bootstrap
	$(MAKE) test-native test-asan test-wasm

bootstrap:
	@scripts/bootstrap

$(NATIVE)/build.ninja:
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BENCH=ON
$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
$(WASM)/build.ninja:
	emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release

native: $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS)
asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
wasm: $(WASM)/build.ninja
	cmake --build $(WASM) -j $(JOBS)

test-native: native
	cd $(NATIVE) && $(CTEST)
test-asan: asan
	cd $(ASAN) && $(CTEST)
test-wasm: wasm
	cd $(WASM) && $(CTEST)

bench: bootstrap native
	@for b in $(NATIVE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

clean:
	rm -rf $(BUILD)
