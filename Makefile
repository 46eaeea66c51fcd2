# Velm — top-level build. `make run` and `make test` install what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run
JOBS ?= $(shell nproc)
BUILD := build/host

.PHONY: deps web host relay test test-host test-web test-browser test-desktop test-relay run run-web run-relay bench fuzz soak clean

deps:
	@scripts/deps.sh

web: deps
	cd web && npx vite build --logLevel warn

host: web
	cmake -S host -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

relay: deps
	cmake -S relay -B build/relay -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_WERROR=ON >/dev/null
	cmake --build build/relay -j $(JOBS)

test: host relay
	@scripts/test.sh

test-host: host
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-relay: relay
	cd build/relay && ctest --output-on-failure -j $(JOBS)

test-web: deps
	cd web && npx vitest run

test-browser: web
	cd web && npx vitest run --config vitest.browser.config.ts

run: host
	@scripts/run-desktop.sh

run-web: web relay
	cd web && node tools/serve.mjs dist 5173 --relay ../build/relay/velm-relay

run-relay: relay
	build/relay/velm-relay --host 127.0.0.1 --port $${RELAY_PORT:-0}

bench: host relay
	@scripts/bench.sh

# Not part of `make test`: FUZZ_SECONDS per target (600 unless told).
fuzz: deps
	@scripts/fuzz.sh

# Not part of `make test`: the relay soak (SOAK_SECONDS, 600 unless told) and the crash rounds.
soak: host relay
	@scripts/soak.sh

clean:
	rm -rf build web/dist
