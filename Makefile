# Quick start:  make demo   (install what is missing, build, run the demo on
#                            the simulated programmer)
#               make test   (install what is missing, build, run the tests)
JOBS ?= $(shell nproc)

.PHONY: deps build demo test bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_TESTS=OFF
	cmake --build build -j $(JOBS)

demo: build
	./scripts/demo.sh build/bin

# The tests run under AddressSanitizer and UBSan: every file the tool reads is
# untrusted, and no code path may read past a buffer.
test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE=ON -DUPDATER_BUILD_BENCH=OFF
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench: build
	./scripts/bench.sh build/bin

clean:
	rm -rf build build-test
