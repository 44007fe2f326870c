# make test   installs what is missing, builds native (with sanitized twins) and WebAssembly, runs every test
# make bench  builds optimised and runs the benchmarks (make bench-window: the window's start)
# make run    builds and starts the program on the books it keeps (demo books the first time)
# make fuzz   builds the fuzzing harnesses (clang 14) and runs each FUZZ_SECONDS (60; 0: over its seeds once)
# ./x run, ./x test: the same where make is not installed yet (./x installs it)

JOBS      ?= $(shell nproc)
BUILD     ?= build
NATIVE    := $(BUILD)/native
WASM      := $(BUILD)/wasm
FUZZ      := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
CTEST_RUN := ctest --output-on-failure --no-tests=error
CTEST     := $(CTEST_RUN) -j $(JOBS)
export NODE_PATH := /usr/share/nodejs
# The Node the bootstrap brought when the machine's is too old for the front
# end (scripts/bootstrap); absent, the machine's own is used.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS := suppressions=$(abspath scripts/lsan.supp)

.PHONY: check-layers check-refusals check-imports test bench bench-window bootstrap bootstrap-run native wasm wasm-module ui run test-native test-asan test-wasm test-ui \
        test-browser test-window clean fuzz door rest rest-wasm check-units check-wasm check-ui check-browser check-window FORCE

# Every test, with the work that does not need the whole build overlapped:
# the front end's checks while the door is built, then the browser tests
# while the rest of the native build runs (the tests wait on pages more than
# they compute). Not at a lower priority: beside other work on the machine a
# niced build gets next to nothing and the run never ends. The native and
# sanitized tests then run as one set, twice as many at a time as there are
# cores (most of them wait), beside the WebAssembly build and tests; the
# window tests last.
test: bootstrap check-layers check-refusals check-imports
	$(MAKE) ui $(NATIVE)/build.ninja
	$(MAKE) -j2 --output-sync=line door check-ui
	$(MAKE) -j2 --output-sync=line check-browser rest
	$(MAKE) -j2 --output-sync=line check-units rest-wasm
	$(MAKE) check-window
	$(MAKE) fuzz FUZZ_SECONDS=0

# What a command needs of Debian and npm (scripts/bootstrap): `test` all of
# it, `run` neither the tests' display and browser nor the fuzzing compiler.
# ./x has done it already and says so with BOOTSTRAP=:.
BOOTSTRAP ?= scripts/bootstrap
bootstrap:
	@$(BOOTSTRAP) test
bootstrap-run:
	@$(BOOTSTRAP) run

# Every include points down the layers (scripts/check-layers names them).
check-layers:
	@scripts/check-layers
# Every refusal word a command answers has its text in the three dictionaries.
check-refusals:
	@scripts/check-refusals
# The front end's folders with an entry are entered through it; no import circles.
check-imports:
	@scripts/check-imports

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

# The builds a run needs, each behind a stamp newer than what it reads of
# the tree: a change there sends make to the build (ninja, vite), which
# redoes what the change touches; on an unchanged tree make calls neither.
# A build's output gone sends make to it whatever its stamp says.
# (folders as "folder/." since `bench` is also a target; READMEs build nothing)
tree = $(addsuffix /.,$(1)) $(shell find $(1) -mindepth 1 -not -name '.*' -not -name '*.md' 2>/dev/null)
gone = $(if $(filter-out $(wildcard $(1)),$(1)),FORCE)
FORCE:
WASM_MODULE := $(WASM)/ui-wasm/counter.mjs $(WASM)/ui-wasm/counter.wasm
PROGRAMS    := $(NATIVE)/shell/korvane $(NATIVE)/shell/korvane-serve
WASM_READS  := $(call tree,domain cmake tests/domain) CMakeLists.txt tests/CMakeLists.txt
UI_READS    := $(call tree,ui/src) $(wildcard ui/index.html ui/vite.config.ts ui/tsconfig.json ui/package.json \
               ui/node_modules/.lock-stamp) domain/kernel/ceiling.hpp
NATIVE_READS := $(call tree,domain hub records relay desktop shell tests bench cmake) CMakeLists.txt

wasm-module: $(WASM)/module.stamp
$(WASM)/module.stamp: $(WASM)/build.ninja $(WASM_READS) $(call gone,$(WASM_MODULE))
	cmake --build $(WASM) -j $(JOBS) --target korvane_counter_wasm
	touch $@
ui: $(BUILD)/ui.stamp
$(BUILD)/ui.stamp: $(WASM)/module.stamp $(UI_READS) $(call gone,ui/dist/index.html)
	cd ui && KORVANE_WASM_DIR=$(abspath $(WASM))/ui-wasm node_modules/.bin/vite build --logLevel warn
	touch $@
$(NATIVE)/programs.stamp: $(NATIVE)/build.ninja $(BUILD)/ui.stamp $(NATIVE_READS) $(call gone,$(PROGRAMS))
	cmake --build $(NATIVE) -j $(JOBS) --target korvane korvane-serve
	touch $@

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
	cmake --build $(NATIVE) -j $(JOBS)
rest-wasm:
	cmake --build $(WASM) -j $(JOBS)
	@$(MAKE) --no-print-directory check-wasm
check-units:
	cd $(NATIVE) && $(CTEST_RUN) -j $$(( 2 * $(JOBS) )) -LE window
check-wasm:
	cd $(WASM) && $(CTEST)
check-ui:
	cd ui && node_modules/.bin/vue-tsc --noEmit -p tsconfig.json && node_modules/.bin/vitest run
# The browser tests wait on what they wait for, without deadlines of their
# own; a test that truly hangs ends at the runner's timeout (15 minutes).
# Each file has its own program, data folder and browser, and mostly waits
# on pages: as many files run at once as there are cores (Node's own choice,
# one fewer, runs them one by one on two cores).
check-browser:
	cd ui && KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve \
	  KORVANE_FAKE_RELAY=$(abspath $(NATIVE))/tests/relay/fake-relay \
	  node --test --test-concurrency=$(JOBS) --test-timeout=900000 tests/browser/*.test.mjs
check-window:
	cd $(NATIVE) && NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1600x900x24" $(CTEST) -L window

# The window when there is a display, else the local HTTP door, on the data
# folder an installed program uses ($XDG_DATA_HOME or ~/.local/share, then
# the application's identifier): demo books the first time, the same books
# every time after, outside build/ so neither run nor clean deletes them.
# Fresh demo books come from the program's own demo reset. Books an earlier
# make run left in $(BUILD)/run-data are copied there once, if it has none.
APP_ID   := dz.korva.desktop
RUN_DATA := $(or $(filter /%,$(XDG_DATA_HOME)),$(HOME)/.local/share)/$(APP_ID)
run: bootstrap-run $(NATIVE)/programs.stamp
	@if [ ! -e "$(RUN_DATA)" ] && [ -d $(BUILD)/run-data/$(APP_ID) ]; then \
	  mkdir -p "$(dir $(RUN_DATA))" && cp -a $(BUILD)/run-data/$(APP_ID) "$(RUN_DATA)" && \
	  echo "the books of the last make run copied to $(RUN_DATA)"; \
	fi
	@echo "books: $(RUN_DATA)"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(NATIVE)/shell/korvane; \
	else \
	  echo "no display: serving the page over HTTP (Ctrl-C ends)"; \
	  $(NATIVE)/shell/korvane-serve; \
	fi

bench: bootstrap native
	cmake --build $(NATIVE) -j $(JOBS) --target benchmarks
	@for b in $(NATIVE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== bench/counter_scan_bench.mjs"; KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve node bench/counter_scan_bench.mjs
	@echo "== bench/login_load_bench.mjs"; KORVANE_SERVE=$(abspath $(NATIVE))/shell/korvane-serve node bench/login_load_bench.mjs
	@echo "== bench/door/big_answers sales"; books=$$(mktemp -d /tmp/korvane-bench-XXXXXX) && \
	  $(NATIVE)/bench/big_answers seed $$books 1000 && \
	  $(NATIVE)/bench/big_answers sales $$books 3 300 $(abspath $(NATIVE))/shell/korvane-serve; \
	  status=$$?; rm -rf $$books; exit $$status

# The window's start to the login drawn, under Xvfb (a few minutes).
bench-window: bootstrap native
	cmake --build $(NATIVE) -j $(JOBS) --target benchmarks
	bench/window_start_bench.sh $(NATIVE) 5

# Each harness of fuzz/ runs for FUZZ_SECONDS over seeds taken from the
# tests; what it finds lands in $(FUZZ)/findings. make test builds them all
# and runs each over its seeds once (FUZZ_SECONDS=0), so that one that no
# longer builds, or fails on its own seeds, fails the run.
fuzz: bootstrap
	cmake -S fuzz -B $(FUZZ) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ) -j $(JOBS)
	fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
