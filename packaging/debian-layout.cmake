# Run by CPack on the staged files, before it builds the Debian package:
# what Debian asks of a package beyond the plain install layout.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian Policy 11.11: a game's programs go into /usr/games. gkmenu-sim,
# which records traces, frames and sound, is a tool and stays in /usr/bin,
# where root's PATH finds it too.
if(EXISTS "${root}/bin/gkmenu")
  file(MAKE_DIRECTORY "${root}/games")
  file(CHMOD "${root}/games" DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(RENAME "${root}/bin/gkmenu" "${root}/games/gkmenu")
endif()

# Debian's changelog of the package, beside the copyright file.
file(COPY "${CPACK_GKMENU_DEBIAN_CHANGELOG}" DESTINATION "${root}/share/doc/gkmenu"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# What lintian is told to pass over, each with its reason.
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(CHMOD "${root}/share/lintian" "${root}/share/lintian/overrides" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${CPACK_GKMENU_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/gkmenu")
file(CHMOD "${root}/share/lintian/overrides/gkmenu" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
