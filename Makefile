# The two commands for people: `make run` and `make test`. Everything else is CMake.
JOBS ?= $(shell nproc)
RELEASE := build/release
# `make run OPENVR_ROOT=<SDK>` (and `make build ...`): the build against the OpenVR SDK, which runs
# on the simulated SteamVR through its runtime module, in a folder of its own.
ifdef OPENVR_ROOT
RELEASE := build/release-sdk
OPENVR_OPTIONS := -DVELTRUN_OPENVR=ON -DOPENVR_ROOT=$(abspath $(OPENVR_ROOT))
endif
TEST := build/test
TSAN := build/tsan

.PHONY: run test build soak deps dist clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRUN_TESTS=OFF $(OPENVR_OPTIONS)
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	scripts/run-demo $(RELEASE)

test: deps
	cmake -S . -B $(TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRUN_SANITIZE=ON -DVELTRUN_WERROR=ON
	cmake --build $(TEST) -j $(JOBS)
	cd $(TEST) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -LE soak
	# The autostart worker is the one other thread: its tests run again under ThreadSanitizer.
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRUN_TSAN=ON -DVELTRUN_BENCH=OFF -DVELTRUN_WERROR=ON
	cmake --build $(TSAN) --target test_services -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(TSAN)/tests/test_services --gtest_filter='FakeSystemctl.*:AutostartWorker.*'

# The resident panel's release build driven for SOAK_MINUTES (whole minutes) beside the simulated
# SteamVR: the CTest test "soak" (scripts/soak, its files in $(SOAK_BUILD)/soak/); the simulator
# build, or with OPENVR_ROOT the build against the SDK on the simulator's runtime module.
SOAK_MINUTES ?= 3
SOAK_BUILD := build/soak-release
SOAK_OPTIONS := -DVELTRUN_OPENVR=OFF
SOAK_TARGETS := veltrun-panel veltrun-vrsim
ifdef OPENVR_ROOT
SOAK_BUILD := build/soak-release-sdk
SOAK_OPTIONS := $(OPENVR_OPTIONS)
SOAK_TARGETS += veltrun_vrsim_runtime
endif
soak: deps
	cmake -S . -B $(SOAK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRUN_TESTS=OFF $(SOAK_OPTIONS) \
	  -DVELTRUN_SOAK_MINUTES=$(SOAK_MINUTES)
	cmake --build $(SOAK_BUILD) --target $(SOAK_TARGETS) -j $(JOBS)
	cd $(SOAK_BUILD) && ctest --output-on-failure -V -L soak

# The source release: veltrun-panel-<version>.tar.gz of the committed tree (HEAD; changes not
# committed are not in it) in build/dist/, with the PKGBUILD that builds it, its checksum filled in.
VERSION := $(shell sed -n 's/^project.veltrun-panel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST := build/dist
dist:
	@git diff-index --quiet HEAD -- || echo "dist: uncommitted changes are not in the release" >&2
	mkdir -p $(DIST)
	git archive --format=tar --prefix=veltrun-panel-$(VERSION)/ HEAD | gzip -9n > $(DIST)/veltrun-panel-$(VERSION).tar.gz
	sum=$$(sha256sum $(DIST)/veltrun-panel-$(VERSION).tar.gz | cut -d' ' -f1) && \
	  sed "s/^sha256sums=.*/sha256sums=('$$sum')/" contrib/arch/PKGBUILD > $(DIST)/PKGBUILD
	@echo "dist: $(DIST)/veltrun-panel-$(VERSION).tar.gz and $(DIST)/PKGBUILD"

clean:
	rm -rf build
