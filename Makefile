# make demo: install what is needed, build, lay out a demo data directory and
#            start the tool in it.
# make test: install what is needed, build, check the sources' format, run
#            every test, then build and run them all again under
#            AddressSanitizer and UndefinedBehaviorSanitizer, then cross-build
#            the Windows program and its test suites and run them under Wine,
#            64-bit (make test-windows) and 32-bit (make test-windows32).
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_JOBS ?= 1
BUILD_WIN ?= build-win
BUILD_WIN32 ?= build-win32
JOBS ?= $(shell nproc)
# The one place the version is kept; it names the Windows package.
VERSION := $(shell cat VERSION)

.PHONY: all deps build demo test test-asan bench fuzz clean windows test-windows test-windows32 \
  format-check

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	./scripts/run-demo.sh $(BUILD) demo/data

test: build format-check
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-windows
	$(MAKE) test-windows32

# make format-check: every C++ source as .clang-format lays it out.
format-check: deps
	./scripts/format-check.sh

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPAMIRO_SANITIZE=ON \
	  -DPAMIRO_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# make windows: cross-compile the tool for 32-bit Windows with MinGW-w64 and
#               pack dist/pamiro-repair-<version>-windows.zip (the program and
#               its unzip library), the users' download: it runs on every
#               Windows from 7 on, 32- and 64-bit (see README). dist/SHA256SUMS
#               gives its checksum.
# make test-windows, make test-windows32: cross-build the program and the
#               test suites for 64-bit and for 32-bit Windows, run the suites
#               under Wine (a 64-bit prefix, a 32-bit one), then start the real
#               pamiro-repair.exe under Wine and Xvfb on a demo data directory
#               and save a screenshot of its window; last, pack the zip as
#               make windows does, so the packing is tested too.
# $(call win_cmake,<build-dir>,<toolchain>)
win_cmake = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake
WIN_ZIP = pamiro-repair-$(VERSION)-windows.zip

windows:
	PAMIRO_WINDOWS=1 ./scripts/install-deps.sh
	$(call win_cmake,$(BUILD_WIN32),mingw-w64-i686)
	cmake --build $(BUILD_WIN32) -j $(JOBS) --target windows_dist
	./scripts/package-windows.sh $(BUILD_WIN32) dist/$(WIN_ZIP)

# $(call win_test,<build-dir>,<toolchain>,<zip name>)
define win_test
	PAMIRO_WINDOWS=1 ./scripts/install-deps.sh
	$(call win_cmake,$(1),$(2))
	cmake --build $(1) -j $(JOBS)
	./scripts/test-windows.sh $(1) -j $(JOBS)
	./scripts/windows-smoke.sh $(1)
	./scripts/package-windows.sh $(1) $(1)/package-check/$(3)
endef

test-windows:
	$(call win_test,$(BUILD_WIN),mingw-w64-x86_64,pamiro-repair-$(VERSION)-windows-x64.zip)

test-windows32:
	$(call win_test,$(BUILD_WIN32),mingw-w64-i686,$(WIN_ZIP))

bench: build
	./scripts/run-benchmarks.sh $(BUILD)

# make fuzz: build the libFuzzer targets with clang under ASan/UBSan and run
#            each for FUZZ_SECONDS seconds (FUZZ_JOBS at a time).
fuzz:
	PAMIRO_FUZZ=1 ./scripts/install-deps.sh
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPAMIRO_FUZZ=ON -DPAMIRO_BUILD_UI=OFF -DPAMIRO_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_ledger_scan fuzz_table fuzz_zip \
	  fuzz_expr fuzz_cipher fuzz_safety_copy fuzz_layout
	./tests/fuzz/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_WIN) $(BUILD_WIN32) dist demo
