# ZYNT 2.0 — build, run and test.
#   make run    install what is missing, build, start the desktop program
#   make test   install what is missing, build, run every test (CTest)
#   make solve  build zynt-solve only
#   make asan   core and desktop tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   make tsan   core tests under ThreadSanitizer (not part of CI: it takes some 15 minutes)
#   make fuzz   build the file-reader and solver fuzz targets (clang) and run them briefly
#   make bench  build and run the benchmarks
#   make install [PREFIX=/usr/local] [DESTDIR=]  install both programs and the desktop data
#   make package  build the Debian package (CPack) in $(BUILD)/

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 20

PACKAGES      := cmake ninja-build g++ libgtest-dev libbenchmark-dev qt6-base-dev libeigen3-dev qt6-translations-l10n \
                 librsvg2-bin scdoc
FUZZ_PACKAGES := clang libclang-rt-14-dev
# the installed tree and the .deb, checked with the distribution's own tools
PACKAGING_PACKAGES := dpkg-dev desktop-file-utils appstream shared-mime-info man-db file lintian
PREFIX ?= /usr/local
# the desktop program driven under a real X server, read through the accessibility bus
E2E_PACKAGES  := xvfb openbox xdotool x11-utils imagemagick dbus at-spi2-core python3-pyatspi
# Matrix Market files written by another program (scipy) and solved by both
CROSS_CHECK_PACKAGES := python3-scipy

.PHONY: all deps fuzz-deps e2e-deps packaging-deps cross-check-deps install package configure build run test solve asan tsan fuzz bench clean

all: build

# Installs only the packages that are missing; as root it installs them,
# otherwise it prints the command to run.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages:$$missing"; \
	    echo "Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

fuzz-deps:
	$(call install_missing,$(FUZZ_PACKAGES))

e2e-deps:
	$(call install_missing,$(E2E_PACKAGES))

packaging-deps:
	$(call install_missing,$(PACKAGING_PACKAGES))

cross-check-deps:
	$(call install_missing,$(CROSS_CHECK_PACKAGES))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/zynt

solve: configure
	cmake --build $(BUILD) -j $(JOBS) --target zynt-solve

test: build e2e-deps packaging-deps cross-check-deps
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DZYNT_SANITIZE=ON -DZYNT_BUILD_UI=ON -DZYNT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E zynt_desktop_e2e

# The core only: the Qt libraries are not built for ThreadSanitizer. A race
# ends the test (and any zynt-solve it starts) with the sanitizer's report.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DZYNT_BUILD_UI=OFF -DZYNT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

fuzz: deps fuzz-deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DZYNT_FUZZ=ON -DZYNT_BUILD_UI=OFF -DZYNT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_dense fuzz_band fuzz_sparse fuzz_text fuzz_mtx fuzz_solvers
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run-all $(FUZZ_BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build packaging-deps
	cmake --build $(BUILD) --target package
