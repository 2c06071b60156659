# make demo: install what is needed, build, lay out a demo data directory and
#            start the tool in it.
# make test: install what is needed, build, check the sources' format, run
#            every test, then build and run them all again under
#            AddressSanitizer and UndefinedBehaviorSanitizer, then cross-build
#            the Windows program and its test suites and run them under Wine
#            (make test-windows).
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_JOBS ?= 1
BUILD_WIN ?= build-win
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test test-asan bench fuzz clean windows test-windows format-check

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

# make windows: cross-compile the tool for 64-bit Windows with MinGW-w64 and
#               pack dist/pamiro-repair-windows-x64.zip (the program and its
#               unzip library). make test-windows: cross-build the program and
#               the test suites, run the suites under Wine, then start the
#               real pamiro-repair.exe under Wine and Xvfb on a demo data
#               directory and save a screenshot of its window; last, pack the
#               zip as make windows does, so the packing is tested too.
WIN_CMAKE = cmake -S . -B $(BUILD_WIN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

windows:
	PAMIRO_WINDOWS=1 ./scripts/install-deps.sh
	$(WIN_CMAKE)
	cmake --build $(BUILD_WIN) -j $(JOBS) --target windows_dist
	./scripts/package-windows.sh $(BUILD_WIN) dist/pamiro-repair-windows-x64.zip

test-windows:
	PAMIRO_WINDOWS=1 ./scripts/install-deps.sh
	$(WIN_CMAKE)
	cmake --build $(BUILD_WIN) -j $(JOBS)
	./scripts/test-windows.sh $(BUILD_WIN) -j $(JOBS)
	./scripts/windows-smoke.sh $(BUILD_WIN)
	./scripts/package-windows.sh $(BUILD_WIN) $(BUILD_WIN)/package-check/pamiro-repair-windows-x64.zip

bench: build
	./scripts/run-benchmarks.sh $(BUILD)

# make fuzz: build the libFuzzer targets with clang under ASan/UBSan and run
#            each for FUZZ_SECONDS seconds (FUZZ_JOBS at a time).
fuzz:
	PAMIRO_FUZZ=1 ./scripts/install-deps.sh
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPAMIRO_FUZZ=ON -DPAMIRO_BUILD_UI=OFF -DPAMIRO_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_ledger_scan fuzz_table fuzz_zip \
	  fuzz_expr fuzz_cipher fuzz_safety_copy
	./tests/fuzz/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WIN) dist demo
