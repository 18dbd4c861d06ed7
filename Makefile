# SPDX-License-Identifier: MIT
# Convenience targets around CMake; see README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
# The build's own output without gmake's Entering/Leaving directory lines.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build run test test-sanitize test-tsan package

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

# Everything: the tool, the test programs and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The tool alone (its target and the libraries it links), then the sample.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target dicom
	$(BUILD)/dicom -v samples/sample.dcm

# The Debian package dicom_<version>_<arch>.deb, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDICOM_SANITIZE=ON > /dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The gateway's threads under ThreadSanitizer: its unit tests and end-to-end scripts, and TLS
# (the gateway bridging plain TCP and TLS among them).
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDICOM_TSAN=ON > /dev/null
	cmake --build build-tsan -j $(JOBS) --target dicom test_app test_net soak_client
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'Gateway|gateway|Tls|test_tls'
