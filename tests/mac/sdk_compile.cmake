# The plug-in's sources compiled as the Mac build compiles them (cmake/mac_flags.cmake), for
# i386 macOS at the deployment target, against Apple's headers (an SDK tree of
# ../shared/sdkcheck) and libc++'s headers, into Mach-O objects; then every C++ runtime name the
# objects import (__Z..., ___cxa_..., ___gxx_...) must be exported for i386 by the stub of
# /usr/lib/libstdc++.6.dylib, the runtime the bundle links. A Linux build's imports (which
# linkcheck reads) come from GNU's headers; these come from the headers a Mac build uses.
#   cmake -DSOURCE_DIR=<project> -DSDKCHECK=<sdkcheck> -DSDK=10.13 -DCXX=clang++-14 -DNM=llvm-nm-14
#         -DLIBCXX=<libc++ headers> -DWORK=<scratch folder> -P sdk_compile.cmake
# Prints "skipped: ..." (the test's skip pattern) when the tree or the tools are missing.
cmake_minimum_required(VERSION 3.25)
set(TREE ${SDKCHECK}/sdk-${SDK})
set(STUB ${SDKCHECK}/tbd-10.13/usr/lib/libstdc++.6.0.9.tbd)
foreach(need IN ITEMS ${TREE} ${STUB} ${LIBCXX}/new ${CXX} ${NM})
  if(NOT EXISTS ${need})
    message("skipped: no ${need}")
    return()
  endif()
endforeach()

set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
include(${SOURCE_DIR}/cmake/mac_flags.cmake)
include(${SOURCE_DIR}/cmake/plugin_sources.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failed "")
set(objects "")
foreach(source IN LISTS KC_PLUGIN_SOURCES)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  string(REPLACE "/" "_" object ${name})
  set(object ${WORK}/${object}.o)
  execute_process(
    COMMAND ${CXX} -target ${KC_MAC_ARCHITECTURE}-apple-macosx${KC_MAC_DEPLOYMENT_TARGET} -isysroot ${TREE}
            -std=c++${KC_MAC_CXX_STANDARD} ${KC_MAC_COMPILE_OPTIONS} -Wno-deprecated-declarations
            -isystem ${LIBCXX} -I${KC_PLUGIN_INCLUDE_DIR} -c ${source} -o ${object}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    list(APPEND objects ${object})
  else()
    list(APPEND failed ${name})
    message("== ${name}\n${out}")
  endif()
endforeach()
list(LENGTH KC_PLUGIN_SOURCES total)
list(LENGTH objects compiled)
message("${compiled} of ${total} plug-in sources compile with the Mac build's flags against the ${SDK} tree at ${KC_MAC_DEPLOYMENT_TARGET}")

# The names the objects import from outside them, C++ runtime names only.
execute_process(COMMAND ${NM} -u ${objects} OUTPUT_VARIABLE undefined)
execute_process(COMMAND ${NM} -g --defined-only -j ${objects} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n]+" undefined "${undefined}")
string(REGEX MATCHALL "[^\n]+" defined "${defined}")
set(runtime "")
foreach(symbol IN LISTS undefined)
  string(STRIP "${symbol}" symbol)
  if(symbol MATCHES "^(__Z|___cxa_|___gxx_)" AND NOT symbol IN_LIST defined)
    list(APPEND runtime ${symbol})
  endif()
endforeach()
list(REMOVE_DUPLICATES runtime)

# The stub's exports for i386: the symbol lists of its sections whose archs name i386.
file(READ ${STUB} stub)
string(REPLACE ";" " " stub "${stub}")
string(REPLACE "- archs:" ";- archs:" sections "${stub}")
set(exported "")
foreach(section IN LISTS sections)
  if(section MATCHES "^- archs:[^\n]*i386")
    string(APPEND exported " ${section}")
  endif()
endforeach()
string(REGEX REPLACE "[][,\n]" " " exported "${exported}")
set(missing "")
foreach(symbol IN LISTS runtime)
  string(FIND "${exported}" " ${symbol} " at)
  if(at EQUAL -1)
    list(APPEND missing ${symbol})
  endif()
endforeach()
list(LENGTH runtime imported)
string(REPLACE ";" " " shown "${runtime}")
message("C++ runtime names imported (${imported}): ${shown}")
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message("== not exported by libstdc++.6 for i386:\n  ${missing}")
endif()
if(failed OR missing OR imported EQUAL 0)
  message(FATAL_ERROR "the Mac build's compile or its C++ runtime does not hold")
endif()
