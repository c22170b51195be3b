# Installing and packaging: the manual page and the sysop's README go
# beside the program (which CMakeLists.txt installs), and `cpack -G DEB`
# turns the same install into a Debian package (amd64, or arm64 from the
# aarch64 cross build). A Windows build packs a ZIP instead: kwzmaint.exe,
# the README and the manual page as plain text, side by side.

include(GNUInstallDirs)

# Debian keeps manual pages gzip-compressed; -n leaves out the name and time
# stamp, so the same page always gives the same package bytes.
set(KWZ_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/kwzmaint.1)
set(KWZ_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/kwzmaint.1.gz)
add_custom_command(
  OUTPUT ${KWZ_MAN_PAGE_GZ}
  COMMAND gzip -9 -n -c ${KWZ_MAN_PAGE} > ${KWZ_MAN_PAGE_GZ}
  DEPENDS ${KWZ_MAN_PAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(kwz_man_page ALL DEPENDS ${KWZ_MAN_PAGE_GZ})
# `cmake --build build --target kwzmaint` then `cmake --install build` must find the page too.
add_dependencies(kwzmaint kwz_man_page)

if(WIN32)
  # Windows has no man: the page as it reads in an 80-column terminal.
  set(KWZ_MAN_TEXT ${PROJECT_BINARY_DIR}/kwzmaint.txt)
  add_custom_command(
    OUTPUT ${KWZ_MAN_TEXT}
    COMMAND sh -c "MANWIDTH=80 man -l -E ascii '${KWZ_MAN_PAGE}' 2>/dev/null | col -bx > '${KWZ_MAN_TEXT}'"
    DEPENDS ${KWZ_MAN_PAGE}
    COMMENT "Rendering the manual page as text"
    VERBATIM)
  add_custom_target(kwz_man_text ALL DEPENDS ${KWZ_MAN_TEXT})
  add_dependencies(kwzmaint kwz_man_text)
  install(FILES ${KWZ_MAN_TEXT} ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${KWZ_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's own documents of the package: its changelog (gzipped as the
  # manual page, for the same bytes every time) and its copyright.
  set(KWZ_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${KWZ_CHANGELOG_GZ}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${KWZ_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    VERBATIM)
  add_custom_target(kwz_changelog ALL DEPENDS ${KWZ_CHANGELOG_GZ})
  add_dependencies(kwzmaint kwz_changelog)
  install(FILES ${KWZ_CHANGELOG_GZ} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The service and its timer, installed and not enabled: a drop-in names
  # the board first (see the service file). ExecStart= names the program
  # where this install puts it.
  install(CODE "
    set(unitDir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/systemd/kwzmaint.service\" service)
    string(REPLACE \"/usr/bin/kwzmaint\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kwzmaint\" service \"\${service}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/units/kwzmaint.service\" \"\${service}\")
    file(INSTALL \"${PROJECT_BINARY_DIR}/units/kwzmaint.service\"
                 \"${PROJECT_SOURCE_DIR}/packaging/systemd/kwzmaint.timer\"
         DESTINATION \"\${unitDir}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kwzmaint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kwzmaint developers")
# Whoever builds the package for others sets a real address:
# cmake -DKWZ_PACKAGE_MAINTAINER="Name <address>" ...
set(KWZ_PACKAGE_MAINTAINER "kwzmaint packagers <kwzmaint-packagers@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KWZ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KWZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly maintenance run of a multi-node BBS voting door")
# Lines within 80 columns, as Debian reads a description.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Waits for the voting door's lock, deletes the old vote-count files,\n"
    "compacts the question file and renumbers the per-question files, then\n"
    "counts every question's votes and writes its colour-coded results display\n"
    "and vote-count file, while the door keeps running on the other nodes.\n"
    "Also checks a board (--check), shows a question's results (--show),\n"
    "writes the results as a static web site (--html), a JSON report of the\n"
    "run (--report) and metrics for Prometheus (--metrics). A systemd service\n"
    "and timer come with it, not enabled.")
# A package installs under /usr, whatever prefix a plain `cmake --install` uses.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links against (libc), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # dpkg-shlibdeps knows the host's libraries only: the version the
  # program's symbols need (GLIBC_2.36, for the C++ runtime linked into
  # it), said by hand.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  # The files at the ZIP's top, no kwzmaint-1.0.0-win64\ folder around them:
  # unpacked into C:\kwzmaint, the program is C:\kwzmaint\kwzmaint.exe, as
  # the README's schtasks line names it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

include(CPack)
