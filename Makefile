# For people: `make run`, `make test`, and the rest below. CMake does the
# work underneath, in $(BUILD).
#
#   make            build build/rovan (a compiler and CMake are all it needs)
#   make run        build it, then dump the bundled example (examples/DIR.LST)
#   make test       build the tests and run them (needs GoogleTest and tmux)
#   make bench      build the benchmarks and time whole runs
#   make install    install the stripped program and its manual page under
#                   $(DESTDIR)$(PREFIX); make uninstall removes them again
#   make deb        build $(BUILD)/rovan_<version>_<arch>.deb
#   make clean      remove $(BUILD) and what make run wrote
#
# ARCH=arm64 or ARCH=armhf cross-builds each of these for a Raspberry Pi or
# another ARM machine, in build-$(ARCH), with Debian's cross compilers; its
# tests and make run go through qemu-user.
ARCH ?=
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ifneq ($(strip $(ARCH)),)
ifneq ($(ARCH),$(HOST_ARCH))
BUILD ?= build-$(ARCH)
CROSS_FLAGS = -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross-toolchain.cmake -DROVAN_ARCH=$(ARCH) -DROVAN_BENCH=OFF
ifeq ($(ARCH),arm64)
RUN_PREFIX = qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path /usr/aarch64-linux-gnu/lib
else ifeq ($(ARCH),armhf)
RUN_PREFIX = qemu-arm /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 --library-path /usr/arm-linux-gnueabihf/lib
else
$(error ARCH=$(ARCH): this build knows arm64 and armhf (and the machine's own, $(HOST_ARCH)))
endif
endif
endif
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

# The program and its manual page, without the tests, tools and benchmarks.
PROGRAM_TARGETS = rovan rovan_manual

# The build underneath is a make of its own: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all configure test run bench install uninstall deb clean

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

# Configure when the build folder has no generated build files (a fresh
# clone, or a configure that stopped half-way: a cache alone is not a build),
# and whenever CMAKE_FLAGS is given, so that the flags reach an existing build.
configure:
	@if [ -n "$(strip $(CMAKE_FLAGS))" ] || \
	    { [ ! -f $(BUILD)/Makefile ] && [ ! -f $(BUILD)/build.ninja ]; }; then \
	    cmake -S . -B $(BUILD) $(CROSS_FLAGS) $(CMAKE_FLAGS); \
	fi

# When the last configure found no GoogleTest, configure once more (it may
# have been installed since); if it is still missing, say what to install.
test: configure
	@if [ -f $(BUILD)/tests-unavailable.txt ]; then \
	    cmake -S . -B $(BUILD) $(CROSS_FLAGS) >$(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }; \
	fi
	@if [ -f $(BUILD)/tests-unavailable.txt ]; then cat $(BUILD)/tests-unavailable.txt >&2; exit 1; fi
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: all
	cd examples && $(RUN_PREFIX) $(abspath $(BUILD))/rovan DIR.LST

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target rovan rovan_benchmarks
	tests/bench/run-bench $(BUILD)

install: all
	DESTDIR='$(abspath $(DESTDIR))' cmake -D BUILD='$(abspath $(BUILD))' -D PREFIX='$(PREFIX)' \
	    -P cmake/install.cmake

# Quiet: with nothing recorded, its one line is all it says.
uninstall:
	@DESTDIR='$(abspath $(DESTDIR))' cmake -D BUILD='$(abspath $(BUILD))' -D PREFIX='$(PREFIX)' -D UNINSTALL=ON \
	    -P cmake/install.cmake

deb: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS) rovan_changelog
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) examples/dirlst.o

# --- Windows: rovan.exe cross-built with MinGW-w64 and tested under Wine ----
WINDOWS_BUILD ?= build-windows

.PHONY: windows-configure windows windows-test windows-bench windows-zip

# make windows builds rovan.exe alone; make windows-test builds the test
# programs too, then runs them.
windows-configure:
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || cmake -S . -B $(WINDOWS_BUILD) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake -DROVAN_BENCH=OFF

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target rovan

windows-test: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	tests/windows/run-tests $(WINDOWS_BUILD)

# rovan.exe on Wine's console in tmux against cmd /c type of its text.
windows-bench: windows
	tests/bench/wine-bench $(WINDOWS_BUILD)

windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target rovan_windows_zip
