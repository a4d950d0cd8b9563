# The README's commands. `make test` is what CI runs.
#
# Under CI the build that runs every test (the windowed tier included) is the
# AddressSanitizer one, which also compiles the benchmarks; ThreadSanitizer then runs
# the tests that start threads. A plain debug build beside them would add a quarter of
# an hour of compiling on a 2-core machine and no test. Elsewhere `make test` is the
# debug build.
ifneq ($(CI),)
PRESET ?= asan
SANITIZERS := tsan
CONFIGURE_FLAGS := -DQUORVIL_BENCH=ON
else
SANITIZERS := asan tsan
endif
PRESET ?= debug
# The viewer itself is built optimised: a million-line tab wants it.
APP_PRESET ?= release
# One test at a time per core: more would crowd a small machine, and its
# slowest tests would then wait on each other.
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test check test-sanitizers bench demo run program screenshot clean

all: build

setup:
	./scripts/setup

configure: setup
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS)

build: configure
	cmake --build --preset $(PRESET)

test: check build
	ctest --preset $(PRESET) -j $(JOBS)
ifneq ($(CI),)
	$(MAKE) --no-print-directory test-sanitizers
endif

# Every source file's Index names its section banners, word for word, and every
# C++ file is as .clang-format lays it out.
check: setup
	./scripts/check_file_maps
	./scripts/check_format

# The tests also run under the sanitizers (under CI, ThreadSanitizer alone: the main
# build is already the AddressSanitizer one).
test-sanitizers: setup
	set -e; for p in $(SANITIZERS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p && ctest --preset $$p -j $(JOBS); \
	done

# The viewer: `make demo` with the synthetic cluster, `make run` with the user's kubeconfig.
program: setup
	cmake --preset $(APP_PRESET)
	cmake --build --preset $(APP_PRESET) --target quorvil

demo: program
	QUORVIL_DEMO=1 ./build/$(APP_PRESET)/quorvil

run: program
	./build/$(APP_PRESET)/quorvil

bench:
	./scripts/setup --bench
	cmake --preset release
	cmake --build --preset release
	set -e; for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# The README's picture, docs/demo.png: the demo cluster in the real window under
# Xvfb with Mesa's software OpenGL, driven by the windowed tier's script.
screenshot: setup
	cmake --preset $(APP_PRESET)
	cmake --build --preset $(APP_PRESET) --target demo_screenshot
	mkdir -p docs
	LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
	  ./build/$(APP_PRESET)/tests/demo_screenshot docs/demo.png

clean:
	rm -rf build
