# Run by cpack once the files are staged: adds the copyright file and the
# changelog (compressed with gzip -9n, as Debian's tools do) that every Debian
# package carries in /usr/share/doc/<package>/. The package is native (its version
# has no Debian revision), so its changelog is changelog.gz. A new version needs
# its entry at the top of resources/debian/changelog (the package test checks).
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_KELVO_DEBIAN_SOURCE}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9n -c "${CPACK_KELVO_DEBIAN_SOURCE}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
