# Installed layout and the Debian package built from it (docs in README.md).
#
#   <prefix>/libexec/kelvo-agent/KelvoAgent            the program
#   <prefix>/libexec/kelvo-agent/KelvoAgent.info.json  its info file, found beside the executable
#   <prefix>/bin/KelvoAgent                            a relative link to the program
#   <prefix>/bin/kelvo-rest-schema                     the REST schema checker
#   <prefix>/share/applications/dev.kelvo.agent.desktop  desktop entry, "kelvo:" link handler
#   <prefix>/share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg
#   <prefix>/share/man/man1/KelvoAgent.1.gz, kelvo-rest-schema.1.gz   manual pages
#
# The Debian package holds the same files under /usr whatever the prefix, and
# /usr/share/doc/kelvo-agent/ (copyright, changelog.gz).
#
# The string tables are compiled into the program. Tests, benchmarks and fuzz
# targets are never installed.

include(GNUInstallDirs)

set(KELVO_INSTALL_APPDIR ${CMAKE_INSTALL_LIBEXECDIR}/kelvo-agent)

# The Debian package always installs under /usr: files under /usr/local belong to
# the local administrator, and the desktop and icon triggers do not look there.
set(KELVO_PACKAGE_PREFIX /usr)

# Where the installed program stands, known to the program (AppLocation): under
# the configured prefix, or the package's place whatever that prefix is.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kelvo_install_paths.hpp CONTENT [[
#pragma once

namespace kelvo {
inline constexpr const char* kInstalledProgram = "@CMAKE_INSTALL_PREFIX@/@KELVO_INSTALL_APPDIR@/KelvoAgent";
inline constexpr const char* kPackagedProgram = "@KELVO_PACKAGE_PREFIX@/@KELVO_INSTALL_APPDIR@/KelvoAgent";
}
]] @ONLY)

install(TARGETS KelvoAgent RUNTIME DESTINATION ${KELVO_INSTALL_APPDIR})
install(FILES ${KELVO_INFO_FILE} DESTINATION ${KELVO_INSTALL_APPDIR})
install(TARGETS kelvo-rest-schema RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each program's manual page says what its --help says: help2man writes it from the program
# built, so the two never differ.
find_program(KELVO_HELP2MAN help2man REQUIRED)
set(kelvo_manual_pages "")
foreach(program KelvoAgent kelvo-rest-schema)
  if(program STREQUAL KelvoAgent)
    set(summary "links this computer to the Kelvo service for remote agents")
  else()
    set(summary "checks JSON documents against the Kelvo REST models")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${KELVO_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
            "-DSUMMARY=${summary}" -DINFO_FILE=${KELVO_INFO_FILE} -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
    DEPENDS ${program} ${KELVO_INFO_FILE} ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  list(APPEND kelvo_manual_pages ${page})
endforeach()
# Made by every build, as the programs are.
add_custom_target(kelvo_manual_pages ALL DEPENDS ${kelvo_manual_pages})
install(FILES ${kelvo_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# `cmake --install` and cpack build nothing: `--target installable` (what scripts/run.sh builds)
# makes every program they take and its manual page, without the tests.
add_custom_target(installable)
add_dependencies(installable KelvoAgent kelvo-rest-schema kelvo_manual_pages)

# The link is relative, so it holds under any prefix and DESTDIR; the program
# resolves /proc/self/exe through it and finds its info file.
file(RELATIVE_PATH link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${KELVO_INSTALL_APPDIR}/KelvoAgent)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${link_target} ${CMAKE_BINARY_DIR}/install/KelvoAgent SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/KelvoAgent DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry names the program by absolute path: written at install
# time, so `cmake --install --prefix` and the package's /usr both get theirs.
# Each destination writes its own copy first: installs to different prefixes
# may run at once (the tests do).
install(CODE "
  include(\"${PROJECT_SOURCE_DIR}/cmake/KelvoDesktopExec.cmake\")
  string(MD5 kelvo_destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(kelvo_staged \"${CMAKE_BINARY_DIR}/install/\${kelvo_destination}\")
  kelvo_desktop_entry(\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KelvoAgent\"
                      \"\${kelvo_staged}/dev.kelvo.agent.desktop\")
  file(INSTALL \"\${kelvo_staged}/dev.kelvo.agent.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(REMOVE_RECURSE \"\${kelvo_staged}\")
")
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dev.kelvo.agent.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian package: `cpack -G DEB` in the build folder. Library dependencies come
# from dpkg-shlibdeps; the X11 platform plugin of Qt is loaded at run time, so
# it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo-agent)
# The package's version is the build's (cmake/KelvoVersion.cmake), read when cpack runs: a later
# commit's package upgrades an earlier one without configuring again.
set(CPACK_KELVO_BUILD_VERSION_FILE ${KELVO_BUILD_VERSION_FILE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/KelvoPackageVersion.cmake)
set(CPACK_PACKAGE_VENDOR Kelvo)
set(CPACK_PACKAGE_CONTACT "Kelvo <support@kelvo.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lets remote agents use this computer on your behalf")
# The body under the summary: one line per line of the control file (at most 80 characters,
# lintian's bound), an empty one between paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KelvoAgent links this computer to the Kelvo cloud service, so that remote
AI agents can see and operate it on its owner's behalf: screenshots,
accessibility trees, mouse and keyboard input, applications, the clipboard,
shell commands, files and web addresses, over one WebSocket.

The owner stays in charge: scopes for each connection, confirmation before
risky actions, applications hidden from agents, a pause key, an activity log,
an on-screen agent pointer and optional recordings of agent sessions.

It runs on X11 desktops.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KELVO_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FFmpeg is opened by its library names at the first recording, so dpkg-shlibdeps does not
# see it: name the packages of the majors this build was made against.
set(kelvo_ffmpeg_packages "")
foreach(library avcodec avformat avutil swscale)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${library}_VERSION}")
  string(APPEND kelvo_ffmpeg_packages ", lib${library}${major}")
endforeach()
# zsh runs the "shell.run" commands.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, at-spi2-core, zsh${kelvo_ffmpeg_packages}")
# desktop-file-utils' trigger registers the "kelvo:" handler for GIO openers; a
# Secret Service keeps the machine token.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, desktop-file-utils, gnome-keyring | libkf5wallet-bin | keepassxc")
# The documentation every Debian package carries, added to the staged tree only.
set(CPACK_KELVO_DEBIAN_SOURCE ${PROJECT_SOURCE_DIR}/resources/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/KelvoDebianDocs.cmake)
include(CPack)
