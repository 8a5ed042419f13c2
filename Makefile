# Quick start (no make needed):
#   ./demo.sh   install what is missing, build, run the demo on the simulated programmer
#   ./test.sh   install what is missing, build with the sanitizers, run the tests
# These targets call the same scripts.

.PHONY: deps build demo test bench clean

deps:
	./scripts/install-deps.sh

build: deps
	./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_TESTS=OFF

demo:
	./demo.sh

test:
	./test.sh

bench: build
	./scripts/bench.sh build/bin

clean:
	rm -rf build build-test
