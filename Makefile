# Thin front end over CMake: the commands users type.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup configure check demo bench clean

all: configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

setup:
	@sh scripts/setup.sh

check: setup all
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

demo: setup all
	@sh scripts/demo.sh $(BUILD)

bench: setup all
	@sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
