# Read by cpack before it builds the package: the package's version is the build's, as the build
# last stamped it (cmake/KelvoVersion.cmake), not the release version the tree was configured with.
include("${CPACK_KELVO_BUILD_VERSION_FILE}")
set(CPACK_PACKAGE_VERSION "${KELVO_BUILD_VERSION}")
set(CPACK_KELVO_BUILD_DATE "${KELVO_BUILD_DATE}")
