# make demo   -- set up a virtual environment, build and install the modules, run the demonstration
# make test   -- the layout check, the same set-up, then the test suite, then the suite
#                again under ASan/UBSan
#
# Both install missing build tools (system-deps); only the tests also need the
# browser and its driver (browser-deps), for the sign-in browser test, and
# clang-format (formatter-deps), for the layout check of the C and C++ sources.
#
# VENV names the virtual environment (default .venv); each one keeps its own
# CMake build folder under build/, so rebuilds are incremental.

PYTHON ?= python3
VENV ?= .venv
ASAN_VENV ?= $(VENV)-asan
PY := $(VENV)/bin/python
ASAN_PY := $(ASAN_VENV)/bin/python
PIP_INSTALL = -m pip install --disable-pip-version-check -q
MODULES ?= cipherkit;devorders;headshot;sessiongate
BUILD_FLAGS = --no-build-isolation --no-deps -Ccmake.define.PYRT_WERROR=ON \
    -Ccmake.define.PYRT_BUILD_TESTS=ON -Ccmake.define.PYRT_MODULES="$(MODULES)"

.PHONY: demo test test-main test-asan format-check format install system-deps browser-deps \
    formatter-deps bench clean

demo: install
	$(PY) demo/demo.py

test: format-check test-main test-asan

# The C and C++ sources as .clang-format lays them out; `make format` rewrites them so.
SOURCES = $(shell find cipherkit devorders headshot runtime sessiongate tests/native \
    -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)

format-check: formatter-deps
	@clang-format --dry-run -Werror $(SOURCES) && echo "format-check: the sources are laid out as .clang-format says"

format: formatter-deps
	clang-format -i $(SOURCES)

test-main: install browser-deps
	PYTHONDEVMODE=1 PYTHONFAULTHANDLER=1 $(PY) -m pytest tests

system-deps:
	bash .ci/system-deps

browser-deps:
	bash .ci/system-deps --browser

formatter-deps:
	bash .ci/system-deps --formatter

$(VENV)/.deps: requirements-dev.txt | system-deps
	$(PYTHON) -m venv $(VENV)
	$(PY) $(PIP_INSTALL) -r requirements-dev.txt
	touch $@

install: $(VENV)/.deps
	$(PY) $(PIP_INSTALL) $(BUILD_FLAGS) -Cbuild-dir=build/$(notdir $(VENV)) .

$(ASAN_VENV)/.deps: requirements-dev.txt | system-deps
	$(PYTHON) -m venv $(ASAN_VENV)
	$(ASAN_PY) $(PIP_INSTALL) -r requirements-dev.txt
	touch $@

# The interpreter itself is not built with ASan, so its runtime is preloaded;
# PYTHONMALLOC=malloc routes every object allocation through ASan. Leak
# detection stays off: the interpreter keeps objects alive until exit.
test-asan: $(ASAN_VENV)/.deps browser-deps
	$(ASAN_PY) $(PIP_INSTALL) $(BUILD_FLAGS) -Ccmake.define.PYRT_SANITIZE=ON \
	    -Ccmake.build-type=Debug -Cbuild-dir=build/$(notdir $(ASAN_VENV)) .
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	PYTHONMALLOC=malloc PYTHONFAULTHANDLER=1 PYRT_SANITIZED=1 \
	    $(ASAN_PY) -m pytest -p no:cacheprovider tests

bench: install
	$(PY) bench/run.py

clean:
	rm -rf build .venv .venv-asan
