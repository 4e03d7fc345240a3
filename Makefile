# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run package test test-cpp test-web test-e2e bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/velquarion-audio

# The Debian package and the signed update package, in $(BUILD)/package/.
package: build
	@cmake --build $(BUILD) --target package update-package

# The end-to-end tests include the packages, so they are made first.
test: build
	@$(MAKE) --no-print-directory package test-cpp test-web test-e2e

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-web:
	cd web && npm run --silent lint && npm test

test-e2e:
	scripts/run-e2e $(BUILD)/bin/velquarion-audio

bench: build
	bench/run $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
