# The install layout and the Debian package.
#
#   bin/                          gkmenu, gkmenu-sim (the Debian package: gkmenu in games/)
#   share/gkmenu/                 GKMENU.COM (where it is built) and game/, the sample game folder
#   share/doc/gkmenu/             README.md, docs/, copyright
#   share/man/man6/               gkmenu.6.gz, gkmenu-sim.6.gz
#
# No desktop entry: the programs run in a game folder, started by the
# game's calling script with the keyword, and what they leave behind is a
# step script for that script to run. Started from a menu there would be
# nothing to run it (README.md, "Installing").
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS gkmenu-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET gkmenu)
  install(TARGETS gkmenu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET gkmenu-dos)
  install(FILES ${GKMENU_DOS_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/gkmenu)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/game/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gkmenu/game)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)

# The man pages carry the version; compressed as Debian wants them (gzip
# -9n: the most, and no name or time stamp, so the bytes are reproducible).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(GKMENU_VERSION ${PROJECT_VERSION})
set(man_pages)
foreach(page gkmenu.6 gkmenu-sim.6 changelog.Debian)
  if(page STREQUAL "changelog.Debian")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  else()
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf ${page} -c > ${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
    COMMENT "Compressing ${page}")
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(gkmenu-man ALL DEPENDS ${man_pages})
install(FILES ${CMAKE_BINARY_DIR}/man/gkmenu.6.gz ${CMAKE_BINARY_DIR}/man/gkmenu-sim.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# cpack -G DEB (in the build folder) or cmake --build --preset default --target package.
set(GKMENU_MAINTAINER "gkmenu maintainers <maintainers@users.noreply.c-seed-b44a4d54.example>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gkmenu)
set(CPACK_PACKAGE_VENDOR "the gkmenu developers")
set(CPACK_PACKAGE_CONTACT "${GKMENU_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "title screen and start menu of the DOS game GRAVLOK")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GKMENU_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's own additions: gkmenu in /usr/games, Debian's changelog and
# lintian overrides.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian-layout.cmake)
set(CPACK_GKMENU_DEBIAN_CHANGELOG ${CMAKE_BINARY_DIR}/man/changelog.Debian.gz)
set(CPACK_GKMENU_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides)
include(CPack)
