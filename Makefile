# make test   installs what is missing, builds native (with sanitized twins) and WebAssembly, runs every test
# make bench  builds optimised and runs the benchmarks (make bench-window: the window's start)
# make run    builds and starts the program
# make fuzz   builds the fuzzing harnesses (clang 14) and runs each FUZZ_SECONDS (60)

JOBS      ?= $(shell nproc)
BUILD     ?= build
NATIVE    := $(BUILD)/native
WASM      := $(BUILD)/wasm
FUZZ      := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
CTEST_RUN := ctest --output-on-failure --no-tests=error
CTEST     := $(CTEST_RUN) -j $(JOBS)
export NODE_PATH := /usr/share/nodejs
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS := suppressions=$(abspath scripts/lsan.supp)

.PHONY: check-layers test bench bench-window bootstrap native wasm wasm-module ui run test-native test-asan test-wasm test-ui \
        test-browser test-window clean fuzz door rest check-units check-wasm check-ui check-browser check-window

# Every test, with the work that does not need the whole build overlapped:
# the front end's checks while the door is built, then the browser tests
# while the rest is built at the lowest priority (the tests wait on pages
# more than they compute). The native and sanitized tests then run as one
# set, twice as many at a time as there are cores: most of them wait.
test: bootstrap check-layers
	$(MAKE) ui $(NATIVE)/build.ninja
	$(MAKE) -j2 --output-sync=line door check-ui
	$(MAKE) -j2 --output-sync=line check-browser rest
	$(MAKE) check-units check-wasm check-window

bootstrap:
	@scripts/bootstrap

# Every include points down the layers (scripts/check-layers names them).
check-layers:
	@scripts/check-layers

# The native build embeds ui/dist, so it is configured only after it exists.
# It holds each library and test twice: optimised, and as a sanitized twin
# (AddressSanitizer and UBSan, unoptimised, with assertions) whose tests link
# the same test objects; `ctest -L sanitized` runs the twins.
$(NATIVE)/build.ninja: | ui
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BENCH=ON -DKORVANE_SANITIZED_TWINS=ON
$(WASM)/build.ninja:
	emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release

# Order: the WebAssembly build, then the front end (which takes its counter
# module), then the native build (which embeds the front end's build).
native: $(NATIVE)/build.ninja ui
	cmake --build $(NATIVE) -j $(JOBS)
wasm: $(WASM)/build.ninja
	cmake --build $(WASM) -j $(JOBS)
wasm-module: $(WASM)/build.ninja
	cmake --build $(WASM) -j $(JOBS) --target korvane_counter_wasm
ui: wasm-module
	cd ui && KORVANE_WASM_DIR=$(abspath $(WASM))/ui-wasm npx vite build --logLevel warn

test-native: native
	cd $(NATIVE) && $(CTEST) -LE sanitized
test-asan: native
	cd $(NATIVE) && $(CTEST) -L sanitized
test-wasm: wasm
	@$(MAKE) --no-print-directory check-wasm
test-ui: ui
	@$(MAKE) --no-print-directory check-ui
test-browser: native
	@$(MAKE) --no-print-directory check-browser
test-window: native
	@$(MAKE) --no-print-directory check-window

# What make test runs on the builds as they stand.
door:
	cmake --build $(NATIVE) -j $(JOBS) --target korvane-serve fake-relay
rest:
	nice -n 19 cmake --build $(NATIVE) -j $(JOBS)
	nice -n 19 cmake --build $(WASM) -j $(JOBS)
check-units:
	cd $(NATIVE) && $(CTEST_RUN) -j $$(( 2 * $(JOBS) )) -LE window
check-wasm:
	cd $(WASM) && $(CTEST)
check-ui:
	cd ui && npx vue-tsc --noEmit -p tsconfig.json && npx vitest run
check-browser:
	cd ui && KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve \
	  KORVANE_FAKE_RELAY=$(abspath $(NATIVE))/tests/relay/fake-relay node --test tests/browser/
check-window:
	cd $(NATIVE) && NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1600x900x24" $(CTEST) -L window

# The window on fresh data when there is a display, else the local HTTP door.
run: bootstrap $(NATIVE)/build.ninja ui
	cmake --build $(NATIVE) -j $(JOBS) --target korvane korvane-serve
	rm -rf $(BUILD)/run-data
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  XDG_DATA_HOME=$(abspath $(BUILD))/run-data $(NATIVE)/shell/korvane; \
	else \
	  echo "no display: serving the page over HTTP (Ctrl-C ends)"; \
	  XDG_DATA_HOME=$(abspath $(BUILD))/run-data $(NATIVE)/shell/korvane-serve; \
	fi

bench: bootstrap native
	@for b in $(NATIVE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== bench/counter_scan_bench.mjs"; KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve node bench/counter_scan_bench.mjs
	@echo "== bench/login_load_bench.mjs"; KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve node bench/login_load_bench.mjs

# The window's start to the login drawn, under Xvfb (a few minutes).
bench-window: bootstrap native
	bench/window_start_bench.sh $(NATIVE) 5

# Not part of test: each harness of fuzz/ runs for FUZZ_SECONDS over seeds
# taken from the tests; what it finds lands in $(FUZZ)/findings.
fuzz: bootstrap
	cmake -S fuzz -B $(FUZZ) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ) -j $(JOBS)
	fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
