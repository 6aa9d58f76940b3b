# Ambletown: `make run` plays the game, `make test` runs every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WEB_BUILD  ?= build-web
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# Developer builds treat warnings as errors; a plain cmake build does not.
DEV_ARGS   := -DAMBLE_WERROR=ON

.PHONY: all deps build run test bench sanitize fuzz web run-web clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV_ARGS) $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# A window where there is a display; otherwise a short headless demo that says so.
run: build
	@bash scripts/run-game.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD)

# AddressSanitizer + UndefinedBehaviorSanitizer build of the tests.
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAMBLE_SANITIZE=ON -DAMBLE_BENCH=OFF $(DEV_ARGS) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	# Mesa's shader-cache thread, still writing when a GL test exits, can crash
	# LeakSanitizer's thread tracer; the cache only saves compile time.
	MESA_SHADER_CACHE_DISABLE=true \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600 -LE needs_display

# Every fuzz target in turn for FUZZ_SECONDS each (clang's libFuzzer with the
# sanitizers); any finding fails the run. Inputs that found something land in
# $(FUZZ_BUILD)/fuzz-findings/<target>/. CI replays the corpus in `make test`.
fuzz:
	@bash scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBLE_FUZZ=ON \
	  -DAMBLE_SANITIZE=ON -DAMBLE_TESTS=OFF -DAMBLE_BENCH=OFF -DAMBLE_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	cmake --build $(FUZZ_BUILD) --target run_fuzz_every

# The browser build (emscripten, WebGL2) in $(WEB_BUILD)/, and a server for it:
# http on localhost, https with a locally made certificate for a phone.
web:
	@bash scripts/build-web.sh $(WEB_BUILD)

run-web: web
	python3 web/serve.py $(WEB_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
