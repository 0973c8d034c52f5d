# The only entry points: make run, make test, make bench.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps build run test test-native test-page test-browser test-e2e bench clean

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/nubo

# Every suite: native (CTest), page (node --test), browser (chromium) and the
# real executable under Xvfb.
test: build
	$(MAKE) --no-print-directory test-native test-page test-browser test-e2e

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-page:
	tools/run-node-tests tests/page $(JOBS)

test-browser:
	tools/run-node-tests tests/e2e/browser 4

test-e2e:
	tests/e2e/run

bench: build
	bench/run

clean:
	rm -rf $(BUILD) dist
