# The libraries the Windows programs link, built once for MinGW from
# Debian's own source packages (tools/fetch-debian-source.sh, run by
# tools/setup-debian.sh) with their own CMake, into
# <build>/deps/install, and kept there: zlib for the PNG writer, SDL2 for
# the desktop program (below). Both are static libraries.
set(GKMENU_DEBIAN_SOURCE "${CMAKE_SOURCE_DIR}/build-windows/debian-source" CACHE PATH
    "Where tools/fetch-debian-source.sh unpacked SDL2's and zlib's Debian source")
set(deps "${CMAKE_BINARY_DIR}/deps")
set(GKMENU_DEPS_PREFIX "${deps}/install")

# Builds target `target` of the source unpacked at `pattern`, then installs
# it with the project's own install rules when `target` is "install".
function(gkmenu_build_dependency name pattern target)
  if(EXISTS "${deps}/${name}.built")
    return()
  endif()
  file(GLOB source LIST_DIRECTORIES true "${GKMENU_DEBIAN_SOURCE}/${pattern}")
  list(FILTER source EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
  if(NOT source)
    message(FATAL_ERROR "No Debian source of ${name} in ${GKMENU_DEBIAN_SOURCE}: run tools/setup-debian.sh release")
  endif()
  message(STATUS "Building ${name} for Windows from ${source} (once)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${deps}/${name}-build -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${GKMENU_DEPS_PREFIX}
            ${ARGN}
    RESULT_VARIABLE failed OUTPUT_QUIET)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${deps}/${name}-build --target ${target}
                    RESULT_VARIABLE failed OUTPUT_QUIET)
  endif()
  if(failed)
    message(FATAL_ERROR "Building ${name} for Windows failed (${deps}/${name}-build)")
  endif()
  file(TOUCH "${deps}/${name}.built")
endfunction()

# Debian's zlib source leaves out win32/ (its resource file for the DLL),
# so only the static library is built, and copied with its two headers.
gkmenu_build_dependency(zlib "zlib-[0-9]*" zlibstatic)
if(NOT EXISTS "${GKMENU_DEPS_PREFIX}/lib/libzlibstatic.a")
  file(GLOB zlib_source LIST_DIRECTORIES true "${GKMENU_DEBIAN_SOURCE}/zlib-[0-9]*")
  list(FILTER zlib_source EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
  file(COPY "${deps}/zlib-build/libzlibstatic.a" DESTINATION "${GKMENU_DEPS_PREFIX}/lib")
  file(COPY "${zlib_source}/zlib.h" "${deps}/zlib-build/zconf.h" DESTINATION "${GKMENU_DEPS_PREFIX}/include")
endif()
# SDL2 for the desktop program, static, with the parts it uses: video
# (a window surface, no renderer or GPU interfaces), audio, events,
# joystick and game controller, threads and timers. SDL's configure runs
# about 400 compile checks and no program (nothing to wait for under
# cross-compiling); leaving the rest out also halves what is compiled.
# Configured and built in about 2 minutes on two busy cores, once.
option(GKMENU_WINDOWS_SDL2 "Build SDL2 for Windows from Debian's source and the desktop program gkmenu.exe" ON)
if(GKMENU_WINDOWS_SDL2)
  gkmenu_build_dependency(SDL2 "libsdl2-[0-9]*" install
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF
    -DSDL_RENDER=OFF -DSDL_POWER=OFF -DSDL_SENSOR=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
    -DSDL_FILESYSTEM=OFF -DSDL_HIDAPI=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF)
endif()

list(PREPEND CMAKE_FIND_ROOT_PATH "${GKMENU_DEPS_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${GKMENU_DEPS_PREFIX}")
# zlib's CMake installs its static library as libzlibstatic.a.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY "${GKMENU_DEPS_PREFIX}/lib/libzlibstatic.a" CACHE FILEPATH "zlib for Windows" FORCE)
set(ZLIB_INCLUDE_DIR "${GKMENU_DEPS_PREFIX}/include" CACHE PATH "zlib for Windows" FORCE)
