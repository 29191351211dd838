# What `cmake --install` puts in place, and the Debian package that
# `cpack -G DEB` makes of it.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kelpix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/kelpix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/kelpix.cfg ${PROJECT_SOURCE_DIR}/examples/activity.log
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# A followed job as a service: the template unit for systemd.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  install(FILES ${PROJECT_SOURCE_DIR}/doc/systemd/kelpix-follow@.service
          DESTINATION lib/systemd/system)
endif()

# The package is made for the Linux host that builds it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(CPACK_PACKAGE_NAME kelpix)
set(CPACK_PACKAGE_VENDOR "the kelpix developers")
set(CPACK_PACKAGE_CONTACT "kelpix developers <kelpix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description, in lines short enough for dpkg's listings.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "kelpix reads a config file that names an activity log and an output\n"
  "file, scans the log once and appends every on-line block that holds\n"
  "POSTED to the output file, while it shows a live report on the terminal,\n"
  "or plain text when its output is redirected.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kelpix)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Debian keeps manual pages and the changelog compressed; the staging tree
# is brought into that shape after the install and before the package.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake)
set(CPACK_KELPIX_CHANGELOG ${PROJECT_SOURCE_DIR}/doc/changelog)
include(CPack)
