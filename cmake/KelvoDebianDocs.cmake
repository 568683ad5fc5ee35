# Run by cpack once the files are staged: adds the copyright file and the
# changelog (compressed with gzip -9n, as Debian's tools do) that every Debian
# package carries in /usr/share/doc/<package>/. The package is native (its version
# has no Debian revision), so its changelog is changelog.gz. A release needs its
# entry at the top of resources/debian/changelog; a build between releases
# (cmake/KelvoVersion.cmake) gets one of its own here, naming its commit and dated
# by it. The package test checks that the top entry is the package's version.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_KELVO_DEBIAN_SOURCE}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(READ "${CPACK_KELVO_DEBIAN_SOURCE}/changelog" changelog)
string(REGEX MATCH "^[^ ]+ [(]([^)]+)[)]" top "${changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  if(NOT CPACK_PACKAGE_VERSION MATCHES "^(.+)[+][0-9]+[.]g([0-9a-f]+)$" OR
     NOT CPACK_KELVO_BUILD_DATE)
    message(FATAL_ERROR "resources/debian/changelog has no entry for ${CPACK_PACKAGE_VERSION}")
  endif()
  string(PREPEND changelog
         "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
         "  * Build of commit ${CMAKE_MATCH_2}, after release ${CMAKE_MATCH_1}.\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_KELVO_BUILD_DATE}\n\n")
endif()
set(staged "${CPACK_TOPLEVEL_DIRECTORY}/changelog")
file(WRITE "${staged}" "${changelog}")
execute_process(COMMAND gzip -9n -c "${staged}"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE failed)
file(REMOVE "${staged}")
if(failed)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
