# Every target first installs what is missing (scripts/setup.sh), then builds.
BUILD := build
ASAN_BUILD := build-asan
JOBS := $(shell nproc)

.PHONY: setup build test run package clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S desktop -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Core and integration tests run twice: in the normal build and under
# AddressSanitizer and UndefinedBehaviorSanitizer. The end-to-end tests run the
# normal build in a real window under Xvfb.
test: build
	cmake -S desktop -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON -DDORV_GUI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

# The Debian package, written to $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
