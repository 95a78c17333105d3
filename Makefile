# The two set-up commands: `make run` and `make test`. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: all deps native windows test test-native test-windows test-fleet run bench clean asan test-asan fuzz fuzz-build dist screenshots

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
	scripts/windows-tests build/windows

test: test-native test-asan test-windows test-fleet

# Several machines at once: Wine prefixes of their own, each with its wineserver, installing from one
# read-only folder (tests/fleet/fleet.py mounts it, so this needs root). Run apart from the Windows tests:
# inside their run, every Wine test that came after the machines was slowed some 20 s.
test-fleet: windows
	python3 tests/fleet/fleet.py --machines 3 build/windows build/windows/fleet-test

# The native build again with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and the
# libFuzzer targets; every native test runs under it, and each fuzz target runs a few seconds.
# A sanitizer report stops the program with a failure (the options are in cmake/sanitizer-options.env).
FUZZ_SECONDS ?= 900
FUZZ_JOBS ?= 4

asan: deps
	cmake --preset native-asan >/dev/null
	cmake --build --preset native-asan -j $(JOBS)

test-asan: asan
	ctest --preset native-asan -j $(JOBS)

# The fuzz targets optimised, with UndefinedBehaviorSanitizer and without AddressSanitizer, for the campaign.
fuzz-build: deps
	cmake --preset native-fuzz >/dev/null
	cmake --build --preset native-fuzz -j $(JOBS)

# A campaign of FUZZ_SECONDS in all on FUZZ_JOBS cores: each target in turns until 10^7 executions or the
# end of the time, the cores going to the targets that need most; every input it kept then runs once more
# under AddressSanitizer and UBSan; tests/fuzz/corpus/ becomes the smallest set of the committed and the
# new inputs that keeps their coverage (commit it), the executions are tabled.
fuzz: fuzz-build asan
	tests/fuzz/run-fuzz --merge --replay build/native-asan build/native-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The release: dist/punctaloc-<version>-win64.zip with the two programs (stripped), a user README
# and the licence texts of the libraries they contain.
dist: windows
	cmake --build --preset windows --target dist
	mkdir -p dist
	rm -f dist/punctaloc-*-win64.zip
	cp build/windows/dist/punctaloc-*-win64.zip dist/

# Pictures of every dialog in docs/screenshots/, shown in the README.
screenshots: windows
	scripts/make-screenshots build/windows

run: all
	scripts/run-demo

bench: native windows
	scripts/run-benchmarks

clean:
	rm -rf build
