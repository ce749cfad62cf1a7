.PHONY: all setup build native windows test run bench clean

all: build

setup:
	bash scripts/setup

build: native windows

native:
	cmake --preset native
	cmake --build --preset native

windows:
	cmake --preset windows
	cmake --build --preset windows

test: setup build
	bash scripts/test

run: setup native
	bash scripts/run

bench: setup build
	bash scripts/bench
	bash scripts/bench-backup
	node scripts/bench-page.mjs
	node scripts/bench-bridge.mjs

clean:
	rm -rf build
