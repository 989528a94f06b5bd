# Entry points: `make run` and `make test` set the machine up, build and go.
BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERAL_BUILD ?= build-general
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build run package test test-asan test-general bench fuzz clean

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	sh scripts/run.sh $(BUILD)

# A Debian package of the build, in $(BUILD)/.
package: build
	cmake --build $(BUILD) --target package

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-general

# The core, the command and their tests again under ASan, LSan and UBSan.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRELK_SANITIZE=ON -DBRELK_EDITOR=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The golden programs again with every specialised route of the evaluator
# off: the fast routes must agree with the general one.
test-general: setup
	cmake -S . -B $(GENERAL_BUILD) -DBRELK_EDITOR=OFF -DBRELK_PGO=OFF -DBRELK_GENERAL_ROUTES=ON
	cmake --build $(GENERAL_BUILD) -j $(JOBS)
	cd $(GENERAL_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^golden/'

bench: build
	python3 bench/run.py $(BUILD)/bin/brelk

fuzz: setup
	sh fuzz/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(GENERAL_BUILD) build-fuzz
