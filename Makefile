# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# TESTS=ON builds the C++ tests too (they need GoogleTest); left unset, the build keeps its last choice.
TESTS ?=

.PHONY: deps build run package check-package test check-layers test-cpp test-web test-node test-e2e test-asan test-tsan test-fuzz fuzz bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(TESTS),-DVELQ_TESTS=$(TESTS)) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/velquarion-audio

# The Debian package and the signed update package, in $(BUILD)/package/.
package: build
	@cmake --build $(BUILD) --target package update-package

# The Debian package held against Debian's policy (lintian, hardening-check, the copyright file)
# and the freedesktop conventions, and every format the page offers played in the window. Part of
# test-e2e; this runs them alone.
check-package: package
	scripts/run-e2e $(BUILD)/bin/velquarion-audio tests/e2e/package.test.mjs tests/e2e/playback-formats.test.mjs

# The end-to-end tests include the packages, so they are made first.
test: deps
	@$(MAKE) --no-print-directory build TESTS=ON
	@$(MAKE) --no-print-directory package check-layers test-cpp test-web test-node test-e2e test-asan test-tsan test-fuzz

# Fails when an include runs up the layers that docs/architecture.md draws.
check-layers:
	scripts/check-layers

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-web:
	cd web && npm run --silent lint && npm test

# The page's build and tests once more on the oldest Node a supported release ships.
test-node:
	scripts/check-oldest-node $(BUILD)

test-e2e:
	scripts/run-e2e $(BUILD)/bin/velquarion-audio

# The C++ tests again with sanitizers (their own build folders), and the fuzz targets of fuzz/:
# a short fixed run in `make test`, a long one in `make fuzz`.
test-asan: deps
	@JOBS=$(JOBS) scripts/run-sanitizers address

test-tsan: deps
	@JOBS=$(JOBS) scripts/run-sanitizers thread

test-fuzz: deps
	@JOBS=$(JOBS) scripts/run-fuzz short

fuzz: deps
	@JOBS=$(JOBS) scripts/run-fuzz long

bench: build
	bench/run $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz web/dist
