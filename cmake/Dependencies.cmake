# Every dependency comes from Debian's packages. Python and pycairo are found
# through Debian's own pkg-config files, never through a python3 on PATH
# (a pyenv or virtualenv Python has no pycairo and another libpython).
find_program(PKG_CONFIG_EXECUTABLE pkg-config PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_PATH} "")
# Debian's multiarch folder for the target's architecture (cross builds too).
set(VARNU_PKG_CONFIG_LIBDIR /usr/lib/pkgconfig /usr/share/pkgconfig)
if(CMAKE_LIBRARY_ARCHITECTURE)
  list(PREPEND VARNU_PKG_CONFIG_LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
endif()
list(JOIN VARNU_PKG_CONFIG_LIBDIR ":" VARNU_PKG_CONFIG_LIBDIR)
set(ENV{PKG_CONFIG_LIBDIR} "${VARNU_PKG_CONFIG_LIBDIR}")

pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PYTHON_EMBED REQUIRED IMPORTED_TARGET python3-embed)
pkg_check_modules(PYCAIRO REQUIRED IMPORTED_TARGET py3cairo)
find_package(Threads REQUIRED)

# The interpreter whose library we embed; sys.executable is set to it.
set(VARNU_PYTHON_EXECUTABLE /usr/bin/python${PYTHON_EMBED_VERSION})
if(NOT EXISTS ${VARNU_PYTHON_EXECUTABLE})
  message(FATAL_ERROR "Debian's Python ${PYTHON_EMBED_VERSION} is not at ${VARNU_PYTHON_EXECUTABLE}; run scripts/setup")
endif()

find_package(nlohmann_json 3 REQUIRED)
# Test and benchmark libraries only for the trees that build them.
if(VARNU_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VARNU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Whole PNG streams of input frames inflated at once.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

# The preview's HTTP server and its PNG frames.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(ZLIB REQUIRED)
