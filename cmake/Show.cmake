# Helpers shared by every CMakeLists of the tree.

# Our own code builds with warnings as errors; third-party headers come in
# through SYSTEM include paths so their warnings stay theirs. Beyond -Wall
# and -Wextra: a name that hides another (-Wshadow), a class with virtual
# functions deleted through its base without a virtual destructor, and a
# switch case that runs into the next without saying so.
function(show_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wimplicit-fallthrough
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Werror)
endfunction()

# Embeds a file as `const unsigned char SYMBOL[]` plus `SYMBOL##Size` into
# the given variable's list of generated sources.
function(show_embed out_var input symbol)
  set(output ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${symbol}")
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

# stb from Debian's libstb-dev, found through its pkg-config module. On
# Linux, PkgConfig::STB brings the headers and the compiled library. The
# Windows programs use only stb_truetype, whose implementation the show's
# glyph atlas compiles itself (there is no compiled stb for mingw-w64): they
# take the package's headers alone, from the same module.
#
# The web build cannot link Debian's compiled libstb (it is native code), and
# emscripten's pkg-config sees only its own sysroot: it takes the package's
# headers and compiles the one implementation it needs (stb_image_resize; the
# show and texture_loader.cpp compile the others) with emcc, under the same
# target name.
if(EMSCRIPTEN)
  find_path(STB_INCLUDE_DIRS stb_image_resize.h PATHS /usr/include/stb REQUIRED
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  add_library(show_web_stb STATIC ${PROJECT_SOURCE_DIR}/platform/web/stb_web.c)
  target_include_directories(show_web_stb SYSTEM PUBLIC ${STB_INCLUDE_DIRS})
  add_library(PkgConfig::STB ALIAS show_web_stb)
else()
  find_package(PkgConfig REQUIRED)
  if(WIN32)
    pkg_check_modules(STB REQUIRED stb)
  else()
    pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
  endif()
endif()

# A GoogleTest program of the tree:
#
#   show_add_test(NAME SOURCES file... [LINK target...] [CONFIGS config...]
#                 [OWN_MAIN] [PREFIX prefix] [PROPERTIES name value...])
#
# Builds NAME from SOURCES with the tree's warnings, linked with the
# stand-in and the test support library (headers "support/..." from tests/,
# "harness/..." from tools/, the stand-in's internals "d3d9/..." and so on),
# and lets CTest find its cases; they run headless (STANDIN_HEADLESS=1).
#   LINK        more libraries (GTest, SDL2::SDL2, capture_video, ...).
#   CONFIGS     one program NAME_<config> per configuration of the show named,
#               each linked with that configuration's code (show_core_<config>)
#               and its cases listed as "<config>.<case>".
#   OWN_MAIN    the program has its own main(): linked with GTest::gtest
#               instead of GTest::gtest_main.
#   PREFIX      put before every case's name (for a second build of the
#               same cases); not with CONFIGS.
#   PROPERTIES  test properties for every case (TIMEOUT, FIXTURES_REQUIRED...).
function(show_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "PREFIX" "SOURCES;LINK;CONFIGS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "show_add_test(${name}): no SOURCES")
  endif()
  set(main GTest::gtest_main)
  if(ARG_OWN_MAIN)
    set(main GTest::gtest)
  endif()
  if(NOT ARG_CONFIGS)
    set(ARG_CONFIGS "-")  # one program, of no configuration
  endif()
  foreach(config IN LISTS ARG_CONFIGS)
    if(config STREQUAL "-")
      set(program ${name})
      set(prefix "${ARG_PREFIX}")
      set(core "")
    else()
      set(program ${name}_${config})
      set(prefix "${config}.")
      set(core show_core_${config})
    endif()
    add_executable(${program} ${ARG_SOURCES})
    target_link_libraries(${program} PRIVATE ${core} show_test_support ${ARG_LINK} ${main})
    show_warnings(${program})
    gtest_discover_tests(${program} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "STANDIN_HEADLESS=1" ${ARG_PROPERTIES})
  endforeach()
endfunction()
