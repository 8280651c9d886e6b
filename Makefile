# make run   : install deps, build, start the application (ARCHIVE=path opens that archive)
# make test  : install deps, build both trees, run every test
# make format: format every tracked C++ file with the root .clang-format
# make torture: every kill point of every write (label torture)
# make fuzz  : build the fuzz tree and run every target FUZZ_SECONDS (600) seconds
# make test-asan-app: the application under AddressSanitizer and UBSan, a few of its tests
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
ASAN_APP := build-asan-app
# The application's own sanitizer tree builds the programs and only the test programs it
# runs: the real application and its hand-off under Xvfb, and the dialogs, models and
# batches whose objects an alert's event loop may see freed, and the window's closing.
ASAN_APP_TARGETS := OrvaneHalvern HalvernFinder TessivaArchiveWorker shell_launch_tests foundation_tests \
	workspace_tests batch_tests window_tests
ASAN_APP_TESTS := ^LaunchTest\.|^DialogPresenterTest\.|^WorkspaceFailureTest\.|^BatchDialogsTest\.|^PasswordPromptTest\.|^ClosingTest\.
# Closing every window while the file box keeps the application running takes the
# instrumented build 30 s and more beside the other runs, past that test's own wait; the
# release tree runs it.
ASAN_APP_SKIP := ^LaunchTest\.ASecondStartWithoutArgumentsRaisesOrMakesAWindow$$
# Leaks are checked; the suppressions name only fontconfig's process-long caches, which
# Qt's font lookups fill, so a leak of ours still fails its test.
ASAN_APP_ENV := LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/sanitizers/app-leaks.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Every test run ends with a check that its tests kept to themselves: no process they started
# is still running and nothing changed under the real home (tests/support/checked-run).
CHECKED := $(CURDIR)/tests/support/checked-run

.PHONY: all deps configure build asan asan-app run test test-release test-asan test-asan-app bench bench-deps format clean \
	fuzz torture

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: CMakeLists.txt
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=OFF

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=OFF
	cmake --build $(ASAN) -j $(JOBS)

asan-app: deps
	cmake -S . -B $(ASAN_APP) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=ON
	cmake --build $(ASAN_APP) -j $(JOBS) --target $(ASAN_APP_TARGETS)

run: build
	@scripts/run-app $(ARCHIVE)

test-release: build
	cd $(BUILD) && $(CHECKED) ctest --output-on-failure -j $(JOBS) -LE torture

test-asan: asan
	cd $(ASAN) && $(CHECKED) ctest --output-on-failure -j $(JOBS) -LE heavy

test-asan-app: asan-app
	cd $(ASAN_APP) && env $(ASAN_APP_ENV) $(CHECKED) ctest --output-on-failure -j $(JOBS) -LE heavy -R '$(ASAN_APP_TESTS)' -E '$(ASAN_APP_SKIP)'

test: test-release test-asan

# What the benchmarks use beyond the build and the tests (busctl).
bench-deps:
	@scripts/install-deps scripts/bench-packages.txt

bench: build bench-deps
	bench/run $(CASES)

format:
	@scripts/format

torture: build
	cd $(BUILD) && $(CHECKED) ctest --output-on-failure -L torture

FUZZ_SECONDS ?= 600
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) $(CHECKED) tests/fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN) $(ASAN_APP)
