# Front door: `make test` installs what is missing, builds and runs every suite.
BUILD ?= build
JOBS ?= $(shell nproc)
# Most tests wait on servers, windows and timers rather than compute: a few more at once than
# there are cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 4 )))
CTEST_ARGS ?=

.PHONY: deps configure build test test-flood run bench clean format

deps:
	scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 $(CTEST_ARGS)

test-flood: build
	cd $(BUILD) && dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
	  ctest --output-on-failure --timeout 600 --tests-regex ^FloodEndToEnd

run: build
	$(BUILD)/pallwyn

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
