# The WebAssembly build (emcmake cmake, with Debian's emscripten). The libraries come built
# for the target from Debian's source packages by tools/wasm-test.sh, into a prefix named
# by CMAKE_FIND_ROOT_PATH, where find_package and find_library look as they do natively.
# No threads are built in: the renderers and the loudness meter run on one when they can
# have no other. The programs run under node with the real file system (NODERAWFS) and
# node's environment (emscripten_env.js).
add_compile_options(-fexceptions "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/emscripten_compat.h")
# The test files are compiled unoptimised, in half the time (the library they test keeps
# the build type's level), and the test programs are linked without binaryen's slower
# passes (-O1); varnelo.js is linked as the build type says.
set(VARNELO_TEST_FLAGS -O0)
add_link_options("$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,varnelo>>:-O1>")
add_link_options(-fexceptions -sNODERAWFS=1 -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1
                 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sTOTAL_STACK=16MB -sINITIAL_MEMORY=64MB
                 "SHELL:--pre-js ${CMAKE_CURRENT_LIST_DIR}/emscripten_env.js")
# The tests are listed when ctest runs, not by starting each under node at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# A static libzip names ZLIB::ZLIB in its link interface, which libzip's own package file
# (1.7) does not look for.
find_package(ZLIB REQUIRED)
# Where the library looks for the bundled dictionary when Options::dictionary names none:
# a web page preloads it there, beside espeak-ng's data (/usr/share/espeak-ng-data, where
# the espeak-ng that tools/wasm-test.sh builds looks for it).
if(NOT DEFINED VARNELO_INSTALLED_DATA_DIR)
  set(VARNELO_INSTALLED_DATA_DIR /usr/share/varnelo)
endif()
