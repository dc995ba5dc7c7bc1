# make run   : build and serve on 127.0.0.1:8765 (MOCK market, local SQLite store)
# make test  : build with ASan + UBSan and run every test
# make bench : build optimised and run the benchmarks in bench/
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PORT ?= 8765
RELEASE := build/release
TESTDIR := build/test

PACKAGES := build-essential cmake ninja-build pkg-config ccache \
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libdouble-conversion-dev libfmt-dev \
  libsqlite3-dev zlib1g-dev libzip-dev libssl-dev libcurl4-openssl-dev \
  libboost-dev libcpp-httplib-dev libcli11-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev openssl

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test bench clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF -DOSTREVANE_BENCH=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target ostrevane

run: build
	$(RELEASE)/src/host/ostrevane serve --port $(PORT)

$(TESTDIR)/build.ninja:
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVANE_SANITIZE=ON -DOSTREVANE_TESTS=ON

test: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 600

bench: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target benchmarks
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

clean:
	rm -rf build
