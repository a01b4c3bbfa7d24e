# Entry points: `make build`, `make test`, `make demo`. Each runs the
# idempotent set-up first, so a fresh Debian machine needs nothing else.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),-DZR_WERROR=ON,)
BOOTSTRAP_STAMP := build/.bootstrap

.PHONY: all build test demo bootstrap configure clean test-host test-win32 asan fuzz bench

all: build

bootstrap:
	@mkdir -p build
	@scripts/bootstrap > $(BOOTSTRAP_STAMP).prefix

configure: bootstrap
	@cmake --preset host $(WERROR) > build/configure-host.log || { cat build/configure-host.log; exit 1; }
	@cmake --preset win32 $(WERROR) -DZR_JPEG_PREFIX=$$(tail -1 $(BOOTSTRAP_STAMP).prefix) > build/configure-win32.log || { cat build/configure-win32.log; exit 1; }

build: configure
	cmake --build build/host -j $(JOBS)
	cmake --build build/win32 -j $(JOBS)
	@echo "Built: host binaries in build/host/bin/, win32 binaries in build/win32/bin/"

test: build
	@scripts/run-tests build/host build/win32

demo: build
	@scripts/demo

asan: bootstrap
	cmake --preset host-asan && cmake --build build/host-asan -j $(JOBS) && ctest --preset host-asan

fuzz: bootstrap
	cmake --preset fuzz && cmake --build build/fuzz -j $(JOBS)

bench: build
	@scripts/bench

clean:
	rm -rf build
