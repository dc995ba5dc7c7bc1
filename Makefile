# make run   : build and serve on 127.0.0.1:8765 (MOCK market, local SQLite store)
# make test  : build with ASan + UBSan and run every test
# make tsan  : build the threaded modules' tests (common, data layer, tolvex, MT5 bridge, screener, breadth, zephrin, gilvard, marnix) with
#              ThreadSanitizer and run them
# make bench : build optimised and run the benchmarks in bench/
# make fuzz  : build the libFuzzer targets in fuzz/ with clang and run each for
#              FUZZ_SECONDS (ASan + UBSan); corpora stay in build/fuzz/corpus/
# make tsan-host : a ThreadSanitizer host under 16 threads of mixed calls for a minute
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PORT ?= 8765
RELEASE := build/release
TESTDIR := build/test
FUZZDIR := build/fuzz
FUZZ_SECONDS ?= 60
TSAN_HOSTDIR := build/tsan
# make tsan and make tsan-host share one ThreadSanitizer build.
TSANDIR := $(TSAN_HOSTDIR)
TSAN_TESTS := common_tests quendal_tests tolvex_tests trevane_tests screener_tests fendrel_tests zephrin_tests gilvard_tests marnix_tests

PACKAGES := build-essential cmake ninja-build pkg-config ccache \
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libdouble-conversion-dev libfmt-dev \
  libsqlite3-dev zlib1g-dev libzip-dev libssl-dev libcurl4-openssl-dev \
  libboost-dev libcpp-httplib-dev libcli11-dev libicu-dev libplist-dev uuid-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev openssl \
  clang libclang-rt-14-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test tsan bench clean fuzz tsan-host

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

tsan: deps $(TSAN_HOSTDIR)/build.ninja
	cmake --build $(TSANDIR) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
	  bin=$$(find $(TSANDIR)/src -name $$t -type f -perm -u+x | head -n 1); \
	  echo "== $$bin"; \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tsan-suppressions.txt $$bin --gtest_brief=1 || exit 1; \
	done

bench: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target benchmarks
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

$(FUZZDIR)/build.ninja:
	cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DOSTREVANE_FUZZ=ON -DOSTREVANE_TESTS=OFF

fuzz: deps $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzzers
	@for f in $(FUZZDIR)/fuzz/*_fuzz; do \
	  name=$$(basename $$f); log=$(FUZZDIR)/$$name.log; mkdir -p $(FUZZDIR)/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $$f -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZDIR)/$$name- \
	    $(FUZZDIR)/corpus/$$name >$$log 2>&1; rc=$$?; \
	  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)" $$log; \
	  if [ $$rc -ne 0 ]; then tail -n 60 $$log; exit 1; fi; \
	done

$(TSAN_HOSTDIR)/build.ninja:
	cmake -S . -B $(TSAN_HOSTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVANE_TSAN=ON -DOSTREVANE_TESTS=ON

tsan-host: deps $(TSAN_HOSTDIR)/build.ninja
	cmake --build $(TSAN_HOSTDIR) -j $(JOBS) --target host_drive
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tsan-suppressions.txt $(TSAN_HOSTDIR)/src/host/host_drive --threads 16 --seconds 60

clean:
	rm -rf build
