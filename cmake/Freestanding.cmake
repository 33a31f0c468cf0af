# Compiles each core source once more with the flags of a machine that has
# no C++ runtime at all. The objects are thrown away; a failure to compile
# fails the build.
set(GKMENU_FREESTANDING_FLAGS -std=c++17 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -Wall -Wextra -Werror)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-m16 -march=i386 -ffreestanding -fno-pic")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles("int f() { return 0; }" GKMENU_HOST_HAS_M16)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
unset(CMAKE_REQUIRED_FLAGS)

set(_stamps)
foreach(src ${GKMENU_CORE_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  string(REPLACE "/" "_" tag ${rel})
  set(out ${CMAKE_BINARY_DIR}/freestanding/${tag}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_CXX_COMPILER} ${GKMENU_FREESTANDING_FLAGS} -I${CMAKE_SOURCE_DIR} -c ${src} -o ${out}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/platform/machine.h ${CMAKE_SOURCE_DIR}/launcher/gkmenu.h ${CMAKE_SOURCE_DIR}/menu/glow.h
    COMMENT "Freestanding compile of ${rel}" VERBATIM)
  list(APPEND _stamps ${out})
  if(GKMENU_HOST_HAS_M16 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    set(out16 ${CMAKE_BINARY_DIR}/freestanding/${tag}.16.o)
    add_custom_command(OUTPUT ${out16}
      COMMAND ${CMAKE_CXX_COMPILER} ${GKMENU_FREESTANDING_FLAGS} -m16 -march=i386 -Os -I${CMAKE_SOURCE_DIR} -c ${src} -o ${out16}
      DEPENDS ${src} ${CMAKE_SOURCE_DIR}/platform/machine.h ${CMAKE_SOURCE_DIR}/launcher/gkmenu.h ${CMAKE_SOURCE_DIR}/menu/glow.h
      COMMENT "16-bit i386 compile of ${rel}" VERBATIM)
    list(APPEND _stamps ${out16})
  endif()
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/freestanding)
add_custom_target(core_freestanding ALL DEPENDS ${_stamps})
