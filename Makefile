# make run   : build and serve on 127.0.0.1:8765 (MOCK market, local SQLite store)
# make test  : one clang build with ASan + UBSan (and libFuzzer's coverage) builds every test and
#              every fuzz target, and runs every test
# make fuzz  : run each fuzz target of that build for FUZZ_SECONDS, several at once
#              (corpora stay in build/fuzz/corpus/)
# make tsan  : build the threaded modules' tests (common, data layer, tolvex, MT5 bridge, screener,
#              breadth, zephrin, gilvard, marnix) and the served host's with ThreadSanitizer and run
#              them, several at once
# make bench : build optimised and run the benchmarks in bench/
# make tsan-host : a ThreadSanitizer host on the first two cores it may run on, under 16 threads of mixed calls and 4 of large
#              calls, which queue for workers beyond their share, for TSAN_HOST_SECONDS (a minute)
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PORT ?= 8765
RELEASE := build/release
# The instrumented build of make test and make fuzz (clang); its own folder, so an older gcc
# build folder is never reused.
TESTDIR := build/asan
FUZZDIR := build/fuzz
FUZZ_SECONDS ?= 60
TSAN_HOSTDIR := build/tsan-clang
# make tsan and make tsan-host share one ThreadSanitizer build.
TSANDIR := $(TSAN_HOSTDIR)
TSAN_TESTS := common_tests quendal_tests tolvex_tests trevane_tests screener_tests fendrel_tests zephrin_tests gilvard_tests marnix_tests \
  host_tests
TSAN_HOST_SECONDS ?= 60

PACKAGES := build-essential cmake ninja-build pkg-config ccache \
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libdouble-conversion-dev libfmt-dev \
  libsqlite3-dev zlib1g-dev libzip-dev libssl-dev libcurl4-openssl-dev \
  libboost-dev libcpp-httplib-dev libcli11-dev libjemalloc-dev libicu-dev libplist-dev uuid-dev \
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
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF -DOSTREVANE_BENCH=ON \
	  -DOSTREVANE_WERROR=OFF

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target ostrevane

run: build
	$(RELEASE)/src/host/ostrevane serve --port $(PORT)

$(TESTDIR)/build.ninja:
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DOSTREVANE_SANITIZE=ON -DOSTREVANE_FUZZ=ON -DOSTREVANE_TESTS=ON -DOSTREVANE_WERROR=ON

test: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 600

tsan: deps $(TSAN_HOSTDIR)/build.ninja
	cmake --build $(TSANDIR) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do find $(TSANDIR)/src -name $$t -type f -perm -u+x | head -n 1; done | \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tsan-suppressions.txt \
	  tools/run_each.sh $(JOBS) $(TSANDIR)/logs '^\[  (PASSED|FAILED) ' -- {} --gtest_brief=1

bench: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target benchmarks
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

fuzz: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS) --target fuzzers
	@for f in $(TESTDIR)/fuzz/*_fuzz; do mkdir -p $(FUZZDIR)/corpus/$$(basename $$f); echo $$f; done | \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  tools/run_each.sh $(JOBS) $(FUZZDIR)/logs '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' -- \
	  bash -c 'name=$$(basename $$0); exec $$0 -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=4096 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZDIR)/$$name- $(FUZZDIR)/corpus/$$name' {}

$(TSAN_HOSTDIR)/build.ninja:
	cmake -S . -B $(TSAN_HOSTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DOSTREVANE_TSAN=ON -DOSTREVANE_TESTS=ON -DOSTREVANE_WERROR=ON

tsan-host: deps $(TSAN_HOSTDIR)/build.ninja
	cmake --build $(TSAN_HOSTDIR) -j $(JOBS) --target host_drive
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tsan-suppressions.txt \
	  taskset -c $$(tools/first_cores.sh 2) $(TSAN_HOSTDIR)/src/host/host_drive --threads 16 --large-threads 4 --seconds $(TSAN_HOST_SECONDS)

clean:
	rm -rf build
