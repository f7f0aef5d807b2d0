# Thin front end over CMake: the commands users type.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 600
SOAK_SECONDS ?= 600
REL_ASAN_BUILD ?= build-rel-asan
BUILD32 ?= build-32
FUZZ32_BUILD ?= build-fuzz-32
# WERROR=ON turns compiler warnings into errors (the CI build sets it); it is
# kept in the build directory's cache until given again.
WERROR ?=

.PHONY: all setup configure check demo bench clean fuzz fuzz-build check-asan soak check-32 setup-32

all: configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)
ifneq ($(WERROR),)
	@grep -qx 'KORVO_WERROR:BOOL=$(WERROR)' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DKORVO_WERROR=$(WERROR)
endif

setup:
	@sh scripts/setup.sh

check: setup all fuzz-build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_BUILD) 0
	@if sh scripts/setup-32.sh --can; then $(MAKE) --no-print-directory check-32; \
	else echo "check: the 32-bit build is left out: run make check-32 as root once (scripts/setup-32.sh says what it installs)"; fi

# The same sources built for i386 into $(BUILD32), the same tests run against
# them, and files exchanged with the 64-bit build of $(BUILD).
setup-32:
	@sh scripts/setup-32.sh

check-32: setup setup-32 all
	@test -f $(BUILD32)/CMakeCache.txt || cmake -S . -B $(BUILD32) \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i386.cmake -DKORVO_PEER_KORVO=$(abspath $(BUILD))/korvo
	cmake --build $(BUILD32) -j$(JOBS)
	cd $(BUILD32) && ctest --output-on-failure -j$(JOBS)
	@test -f $(FUZZ32_BUILD)/CMakeCache.txt || cmake -S tests/fuzz -B $(FUZZ32_BUILD) \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i386.cmake
	cmake --build $(FUZZ32_BUILD) -j$(JOBS)
	sh tests/fuzz/run.sh $(FUZZ32_BUILD) 0

# The data-file fuzz target, built with clang's libFuzzer and sanitizers.
fuzz-build:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S tests/fuzz -B $(FUZZ_BUILD) \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
ifneq ($(WERROR),)
	@grep -qx 'KORVO_WERROR:BOOL=$(WERROR)' $(FUZZ_BUILD)/CMakeCache.txt || cmake -S tests/fuzz -B $(FUZZ_BUILD) -DKORVO_WERROR=$(WERROR)
endif
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

fuzz: setup fuzz-build
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Long runs: the engine's differential soak (SOAK_SECONDS, SOAK_SEED).
# the readers-beside-a-writer processes for a tenth of that, then random
# vl:: scripts and damaged images under the sanitizer build.
soak: setup all
	$(BUILD)/tests/soak/vellum_soak --seconds $(SOAK_SECONDS) --seed $(or $(SOAK_SEED),$(shell date +%s))
	cd $(BUILD) && KORVO_SHARING_SECONDS=$(shell expr $(SOAK_SECONDS) / 10 + 1) \
	    ctest -R tcl.vlsharing --timeout $(shell expr $(SOAK_SECONDS) + 60) --output-on-failure
	@test -f $(REL_ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(REL_ASAN_BUILD) -DKORVO_SANITIZE=ON
	cmake --build $(REL_ASAN_BUILD) -j$(JOBS)
	sh tests/hostile/soak.sh $(REL_ASAN_BUILD) $(shell expr $(SOAK_SECONDS) / 4)

# The engine's tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: setup
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DKORVO_ENGINE_ONLY=ON -DKORVO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

demo: setup all
	@sh scripts/demo.sh $(BUILD)

bench: setup all
	@sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(REL_ASAN_BUILD) $(BUILD32) $(FUZZ32_BUILD)
