# The two set-up commands: `make run` and `make test`. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: all deps native windows test test-native test-windows run bench clean

all: native windows

deps:
	@scripts/install-deps

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test-native: native
	ctest --preset native -j $(JOBS)

test-windows: windows
	scripts/windows-tests build/windows -j 4

test: test-native test-windows

run: all
	scripts/run-demo

bench: native
	scripts/run-benchmarks

clean:
	rm -rf build
