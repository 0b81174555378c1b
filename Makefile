# Tessarin: make run | make test | make build | make windows | make windows-installer | make core-win
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: deps layers configure build run test sanitize fuzz bench core-win windows windows-installer release install install-debug deb clean

deps:
	@bash scripts/install-deps

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Started in its own folder, so a relative report name lands next to its configuration file.
run: deps build
	cd $(BUILD) && ./tessarin

# Every tier; a tier that needs root or a display says so and skips.
test: deps layers build deb core-win windows windows-installer sanitize
	$(MAKE) --no-print-directory fuzz SECONDS=10
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# No file under src/ includes a folder above its own in the layering.
layers:
	@python3 scripts/check-layers

# The unit and GUI tiers again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
sanitize:
	@test -f $(BUILD)-asan/build.ninja || cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(BUILD)-asan -j $(JOBS) --target unit_tests linux_unit_tests gui_tests gui_wm_tests
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -L '^(unit|gui)$$'

# The portable core and the simulated platform, cross-compiled for Windows, so that nothing
# Linux-only creeps into them.
core-win: deps
	@test -f $(BUILD)-win-core/build.ninja || cmake -S . -B $(BUILD)-win-core -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTESSARIN_CORE_ONLY=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-win-core -j $(JOBS)

# The Windows program, $(BUILD)-win/tessarin.exe (mingw-w64, static), with the tests that the
# wine tiers run and the window reader they use.
windows: deps
	@test -f $(BUILD)-win/build.ninja || cmake -S . -B $(BUILD)-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(BUILD)-win -j $(JOBS)

# The MSI that installs tessarin.exe into Program Files with a Start-menu entry:
# $(BUILD)-win/tessarin.msi.
windows-installer: windows
	cmake --build $(BUILD)-win --target installer

# Each fuzz target for SECONDS, after replaying the kept findings (fuzz/README.md).
SECONDS ?= 60
fuzz: deps
	FUZZ_BUILD_DIR=$(BUILD)-fuzz bash fuzz/run.sh $(SECONDS)

# The benchmarks against their peers; writes bench/results.md (bench/README.md).
bench: deps
	bash bench/run.sh

# The programs as a release build of their own ($(BUILD)-release), stripped, with their .desktop
# file, icon, unit, manual pages and completion under $(PREFIX) (DESTDIR stages them elsewhere).
# install-debug also installs the debug symbols the stripped programs link to, under
# $(PREFIX)/lib/debug/ (README.md, Installing).
RELEASE = $(BUILD)-release
release: deps
	@test -f $(RELEASE)/build.ninja || cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DTESSARIN_SPLIT_DEBUG=ON -DBUILD_TESTING=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target tessarin tessarind man_pages

install: release
	cmake --install $(RELEASE) --prefix $(PREFIX)

install-debug: install
	cmake --install $(RELEASE) --prefix $(PREFIX) --component debug

# The Debian packages tessarin and tessarind, in $(BUILD)/deb/: built by debhelper from a copy
# of the sources (what git tracks, and new files it does not ignore), so the tree stays clean.
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version)
deb: deps
	rm -rf $(BUILD)/deb && mkdir -p $(BUILD)/deb/tessarin-$(DEB_VERSION)
	git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t $(BUILD)/deb/tessarin-$(DEB_VERSION)
	cd $(BUILD)/deb/tessarin-$(DEB_VERSION) && dpkg-buildpackage -b -us -uc -j$(JOBS) >../build.log 2>&1 \
		|| { tail -n 40 ../build.log; exit 1; }
	@ls $(BUILD)/deb/*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-win $(BUILD)-win-core $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-bench $(RELEASE)
