# What `make install` and the Debian package put in place: the program, its
# manual page and, in the package's documentation folder, the copyright file
# and the changelog. Debian keeps manual pages and changelogs compressed with
# gzip -9n (no name or time stamp, so the same sources give the same bytes).
include(GNUInstallDirs)

find_program(KALVOR_GZIP gzip REQUIRED)
set(kalvor_compressed)
foreach(source doc/kalvor.1 doc/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${KALVOR_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND kalvor_compressed ${compressed})
endforeach()
# Built with the program by `make build`; the Makefile names it beside
# kalvor where it builds the program alone.
add_custom_target(kalvor_docs ALL DEPENDS ${kalvor_compressed})

install(TARGETS kalvor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/kalvor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in a build folder (make package): kalvor_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project's own address (also in doc/copyright and doc/changelog), never
# one made up from the name of the machine that builds the package.
set(CPACK_PACKAGE_CONTACT "KALVOR developers <kalvor@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a D'Bridge DBRIDGE.CFG into a Redovo REDOVO.CNF")
set(CPACK_PACKAGE_DESCRIPTION
"KALVOR is run by the sysop of a FidoNet system that uses the D'Bridge
mailer and is installing the Redovo echomail door. It reads DBRIDGE.CFG in
the current directory and writes REDOVO.CNF beside it, asking for the NetMail
origin line and the security level of every echo area in framed text windows
on the way. It runs in any terminal of at least 80 x 24.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (libc6, libtinfo6) from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
