# Thin front end over CMake: the commands users type.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 600
SOAK_SECONDS ?= 600
REL_ASAN_BUILD ?= build-rel-asan

.PHONY: all setup configure check demo bench clean fuzz fuzz-build check-asan soak

all: configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

setup:
	@sh scripts/setup.sh $(BUILD)

check: setup all fuzz-build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_BUILD) 0

# The data-file fuzz target, built with clang's libFuzzer and sanitizers.
fuzz-build:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S tests/fuzz -B $(FUZZ_BUILD) \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

fuzz: setup fuzz-build
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Long runs: the engine's differential soak (SOAK_SECONDS, SOAK_SEED).
# then random vl:: scripts and damaged images under the sanitizer build.
soak: setup all
	$(BUILD)/tests/soak/vellum_soak --seconds $(SOAK_SECONDS) --seed $(or $(SOAK_SEED),$(shell date +%s))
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
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(REL_ASAN_BUILD)
