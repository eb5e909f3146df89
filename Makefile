# For people: `make`, `make test`, `make run`. CMake does the work underneath.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure test run bench install clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: all
	cd examples && ../$(BUILD)/rovan DIR.LST

bench: all
	tests/bench/run-bench $(BUILD)

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)

# --- Windows: rovan.exe cross-built with MinGW-w64 and tested under Wine ----
WINDOWS_BUILD ?= build-windows

.PHONY: windows windows-test windows-zip

windows:
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || cmake -S . -B $(WINDOWS_BUILD) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake -DROVAN_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	tests/windows/run-tests $(WINDOWS_BUILD)

windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target rovan_windows_zip
