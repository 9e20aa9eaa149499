# Every target first installs what is missing (scripts/setup.sh), then builds.
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
JOBS := $(shell nproc)

# The code format and the shell scripts' check; `make test` runs it first.
.PHONY: check-style
check-style: setup
	bash scripts/check-style.sh

# clang-tidy's checks that find real faults (.clang-tidy names them, and why
# the few left out are left out) over every source of the Linux build.
.PHONY: lint lint-windows
lint: build
	run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/desktop/(src|tests)/'

# The same checks over every source of the Windows build. Its compile
# commands name x86_64-w64-mingw32-g++-posix, from which clang cannot tell the
# target, and clang 14 looks for mingw-w64's C++ headers only below a folder
# named by a bare version number (Debian's is 12-posix): the target is given,
# and the headers' folders as that compiler lists them. GCC's own warning
# options (-Wno-restrict) mean nothing to clang.
lint-windows: windows
	run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p $(WINDOWS_BUILD) -j $(JOBS) -quiet \
	  -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-Wno-unknown-warning-option \
	  $$(x86_64-w64-mingw32-g++-posix -xc++ -E -v /dev/null 2>&1 | sed -n 's:^ \(/.*/c++.*\)$$:-extra-arg=-isystem\1:p') \
	  '$(CURDIR)/desktop/(src|tests)/'

.PHONY: setup build test fuzz run package clean bench soak faults windows test-windows

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S desktop -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The style check first. Core and integration tests run three times: in the
# normal build, under AddressSanitizer and UndefinedBehaviorSanitizer, and
# under ThreadSanitizer (ctest's label core: the server's own tests and the
# resource checks run none of our threads). The end-to-end tests run the
# normal build in a real window under Xvfb. Then the Windows edition's tests,
# under Wine.
# ThreadSanitizer's reports go to files, so that those of the processes the
# tests start are seen too, whatever a test does with their output; any
# report fails the run, once ctest has given its own verdict.
test: check-style build
	cmake -S desktop -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON -DDORV_GUI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	cmake -S desktop -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE_THREAD=ON -DDORV_GUI=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_BUILD)/reports && mkdir $(TSAN_BUILD)/reports
	status=0; TSAN_OPTIONS=log_path=$(abspath $(TSAN_BUILD))/reports/tsan \
	  ctest --test-dir $(TSAN_BUILD) -L core --output-on-failure -j $(JOBS) || status=$$?; \
	if [ -n "$$(ls $(TSAN_BUILD)/reports)" ]; then \
	  cat $(TSAN_BUILD)/reports/*; echo "test: ThreadSanitizer reported the races above"; status=1; \
	fi; exit $$status
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@if [ "$${CI:-}" != true ] && ! command -v dotnet >/dev/null 2>&1; then \
	  echo "test: SKIPPED the Windows edition: its build needs the .NET SDK (dotnet) to fetch the WebView2 SDK"; \
	else $(MAKE) test-windows; fi

# Each fuzz target runs FUZZ_SECONDS from its seeds (clang, libFuzzer, ASan,
# UBSan), built in its own folder; a failing input is kept with the seeds.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash desktop/fuzz/run.sh $(FUZZ_BUILD)

# The full robustness runs, outside ctest's time limit: 200 restarts on
# request, and 20 trials of each random fault (FAULT_SEED repeats a run).
# `make test` runs the same tests in their short form.
E2E_ENV = DORV_BIN=$(CURDIR)/$(BUILD)/bin DORV_TEST_FIXTURES=$(CURDIR)/desktop/tests/fixtures DORV_REPO=$(CURDIR)
SOAK_RESTARTS ?= 200
FAULT_TRIALS ?= 20
soak: build
	$(E2E_ENV) SOAK_RESTARTS=$(SOAK_RESTARTS) bash desktop/tests/e2e/soak_test.sh

faults: build
	for test in desktop/tests/e2e/fault_*_test.sh desktop/tests/e2e/close_during_restart_test.sh; do \
	  echo "== $$test"; $(E2E_ENV) FAULT_TRIALS=$(FAULT_TRIALS) bash $$test; \
	  status=$$?; [ $$status = 0 ] || [ $$status = 77 ] || exit 1; \
	done

run: build
	@bash scripts/run.sh $(BUILD)

# The Debian package, written to $(BUILD)/, and the Windows installer,
# written to $(WINDOWS_BUILD)/ (package-windows). The installer needs the
# Windows edition, hence dotnet: without it, one line says it was skipped;
# under CI (CI=true) that is an error.
package: build
	cd $(BUILD) && cpack -G DEB
	@if [ "$${CI:-}" != true ] && ! command -v dotnet >/dev/null 2>&1; then \
	  echo "package: SKIPPED the Windows installer: its build needs the .NET SDK (dotnet) to fetch the WebView2 SDK"; \
	else $(MAKE) package-windows; fi

# NSIS builds it from the Windows build (desktop/packaging/windows/).
.PHONY: package-windows
package-windows: windows
	bash desktop/packaging/windows/build-installer.sh $(WINDOWS_BUILD)

# Benchmarks under Xvfb against a bare WebKitGTK window and a python3-webview
# launcher; prints a table and never fails on a figure. BENCH_ROUNDS and
# BENCH_IDLE_SECONDS shorten a run.
bench: build
	@bash bench/run.sh $(BUILD)

# The Windows edition, cross-compiled with mingw-w64; its tests run under Wine.
WINDOWS_BUILD := build-windows
# It is built against the WebView2 SDK, which scripts/webview2-sdk.sh fetches
# with dotnet (one line saying so when dotnet is missing).
windows: setup
	@bash scripts/webview2-sdk.sh >/dev/null
	cmake -S desktop -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/desktop/cmake/mingw-w64.cmake \
	  -DDORV_WEBVIEW2_SDK=$$(bash scripts/webview2-sdk.sh --check)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: windows
	bash scripts/wine-tests.sh $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) $(FUZZ_BUILD) build-bench
