# Entry points: `make build`, `make test`, `make demo`. Each runs the
# idempotent set-up first, so a fresh Debian machine needs nothing else.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),-DZR_WERROR=ON,)
BOOTSTRAP_STAMP := build/.bootstrap

.PHONY: all build test demo bootstrap configure clean test-host test-win32 asan tsan fuzz bench

all: build

bootstrap:
	@mkdir -p build
	@scripts/bootstrap

configure: bootstrap
	@cmake --preset host $(WERROR) > build/configure-host.log || { cat build/configure-host.log; exit 1; }
	@cmake --preset win32 $(WERROR) > build/configure-win32.log || { cat build/configure-win32.log; exit 1; }

build: configure
	cmake --build build/host -j $(JOBS)
	cmake --build build/win32 -j $(JOBS)
	@echo "Built: host binaries in build/host/bin/, win32 binaries in build/win32/bin/"

test: build
	@scripts/run-tests build/host build/win32

demo: build
	@scripts/demo

# docs/*.png from the demo under Wine (see scripts/screenshots).
.PHONY: screenshots
screenshots: build
	@scripts/bootstrap --screenshots
	@scripts/screenshots

asan: bootstrap
	cmake --preset host-asan && cmake --build build/host-asan -j $(JOBS) && ctest --preset host-asan

# The tests that run the extraction on several threads (the archive's
# parallel reader, zrsfx extract and verify, the PPMd decoders) under
# ThreadSanitizer: any report fails them.
tsan: bootstrap
	cmake --preset host-tsan && cmake --build build/host-tsan -j $(JOBS) --target archive_test ppmd_test zrsfx archive_make_pe && ctest --preset host-tsan

fuzz: bootstrap
	cmake --preset fuzz && cmake --build build/fuzz -j $(JOBS)

bench: build
	@scripts/bench

clean:
	rm -rf build

# `make install` and `make dist` take zrsfx and the guide from the Linux tree
# and the runtime files (and zrsfx.exe for the zip) from the win32 tree, as
# they are: run `make build` first (or name other trees).
PREFIX ?= /usr/local
HOST_BUILD ?= build/host
WIN32_BUILD ?= build/win32
DIST_DIR ?= dist
VERSION := $(shell sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST_LINUX := zrsfx-$(VERSION)-linux-$(shell uname -m)
DIST_WIN32 := zrsfx-$(VERSION)-win32
need_built = @for f in $(1); do [ -f "$$f" ] || { echo "$$f is missing: run make build first" >&2; exit 1; }; done

.PHONY: install dist
install:
	$(call need_built,$(HOST_BUILD)/bin/zrsfx $(WIN32_BUILD)/bin/launcher.exe $(WIN32_BUILD)/bin/DLLStub.dll)
	DESTDIR="$(DESTDIR)" cmake --install $(HOST_BUILD) --prefix "$(PREFIX)"
	DESTDIR="$(DESTDIR)" cmake --install $(WIN32_BUILD) --prefix "$(PREFIX)" --component runtime

dist:
	$(call need_built,$(HOST_BUILD)/bin/zrsfx $(addprefix $(WIN32_BUILD)/bin/,zrsfx.exe launcher.exe DLLStub.dll))
	rm -rf $(DIST_DIR)/.stage && mkdir -p $(DIST_DIR)/.stage
	DESTDIR= cmake --install $(HOST_BUILD) --prefix "$(abspath $(DIST_DIR))/.stage/$(DIST_LINUX)" --strip
	DESTDIR= cmake --install $(WIN32_BUILD) --prefix "$(abspath $(DIST_DIR))/.stage/$(DIST_LINUX)" --component runtime
	DESTDIR= cmake --install $(WIN32_BUILD) --prefix "$(abspath $(DIST_DIR))/.stage/$(DIST_WIN32)" --strip
	tar -C $(DIST_DIR)/.stage --sort=name --owner=0 --group=0 --numeric-owner -czf $(DIST_DIR)/$(DIST_LINUX).tar.gz $(DIST_LINUX)
	rm -f $(DIST_DIR)/$(DIST_WIN32).zip && cd $(DIST_DIR)/.stage && cmake -E tar cf $(abspath $(DIST_DIR))/$(DIST_WIN32).zip --format=zip $(DIST_WIN32)
	rm -rf $(DIST_DIR)/.stage
	@echo "Written: $(DIST_DIR)/$(DIST_LINUX).tar.gz, $(DIST_DIR)/$(DIST_WIN32).zip"
