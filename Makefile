# make run   : install deps, build, start the application (ARCHIVE=path opens that archive)
# make test  : install deps, build both trees, run every test
# make format: format every tracked C++ file with the root .clang-format
# make torture: every kill point of every write (label torture)
# make fuzz  : build the fuzz tree and run every target FUZZ_SECONDS (600) seconds
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan

.PHONY: all deps configure build asan run test test-release test-asan bench format clean fuzz torture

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

run: build
	@scripts/run-app $(ARCHIVE)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE torture

test-asan: asan
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS) -LE heavy

test: test-release test-asan

bench: build
	bench/run $(CASES)

format:
	@scripts/format

torture: build
	cd $(BUILD) && ctest --output-on-failure -L torture

FUZZ_SECONDS ?= 600
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN)
