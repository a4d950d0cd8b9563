# The README's commands. `make test` is what CI runs.
PRESET ?= debug
SANITIZERS := asan tsan

.PHONY: all setup configure build test test-sanitizers bench clean

all: build

setup:
	./scripts/setup

configure: setup
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)
ifneq ($(CI),)
	$(MAKE) --no-print-directory test-sanitizers
endif

# The concurrency code also runs under AddressSanitizer and ThreadSanitizer.
test-sanitizers: setup
	set -e; for p in $(SANITIZERS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p && ctest --preset $$p; \
	done

bench:
	./scripts/setup --bench
	cmake --preset release
	cmake --build --preset release
	set -e; for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
