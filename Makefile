# The only entry points: make run, make test, make bench.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build run install uninstall deb test test-native test-page test-browser test-e2e test-install bench clean

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/nubo

# CMake's install rules, into $(DESTDIR)$(PREFIX); uninstall removes exactly
# the files of the last install's manifest.
install: build
	DESTDIR="$(DESTDIR)" tools/install-files $(BUILD) $(PREFIX)

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: no install manifest in $(BUILD)"; exit 1; }
	xargs -r -d '\n' rm -f -- < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt

# The Debian package, $(BUILD)/nubo_<version>_<arch>.deb.
deb: build
	cd $(BUILD) && cpack -G DEB

# Every suite: native (CTest), page (node --test), browser (chromium) and the
# real executable under Xvfb.
test: build
	$(MAKE) --no-print-directory test-native test-page test-browser test-e2e test-install

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-page:
	tools/run-node-tests tests/page $(JOBS)

test-browser:
	tools/run-node-tests tests/e2e/browser 4

test-e2e:
	tests/e2e/run

# make install, make deb and the installed program (one after another: they
# share the build folder's manifest).
test-install:
	NO_AT_BRIDGE=1 tools/run-node-tests tests/install 1

bench: build
	bench/run

clean:
	rm -rf $(BUILD) dist
