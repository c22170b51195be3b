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
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kwzmaint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kwzmaint developers")
set(CPACK_PACKAGE_CONTACT "kwzmaint developers <kwzmaint@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly maintenance run of a multi-node BBS voting door")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Waits for the voting door's lock, deletes the old vote-count files, compacts the question file and "
    "renumbers the per-question files, then counts every question's votes and writes its colour-coded "
    "results display and vote-count file, while the door keeps running on the other nodes. Also checks a "
    "board (--check), shows a question's results (--show) and writes a JSON report of the run (--report).")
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
endif()

include(CPack)
