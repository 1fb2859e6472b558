# The Debian package (cpack -G DEB from a release build): the commands in
# /usr/bin, the tool adapters in /usr/lib/filearea where runbat looks for
# them first, the man pages, and the systemd examples with the package's
# documentation.
set(doc share/doc/filearea)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/filearea-check.service
              ${CMAKE_CURRENT_LIST_DIR}/filearea-check.timer
              ${CMAKE_CURRENT_LIST_DIR}/area.conf
        DESTINATION ${doc}/examples)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc})

# The package, built, inspected and run from a scratch root; not under the
# sanitizers, whose libraries a package would depend on.
if(FILEAREA_TESTS AND NOT FILEAREA_SANITIZE)
  add_test(NAME package COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test-package.sh
           ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME filearea)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly upload check of a file area")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three programs for the operator of a file area (a folder of uploads and\n"
    "a plain-text directory list that describes them): testor writes the test\n"
    "batch for the new uploads, runbat runs it (every upload unpacked with\n"
    "bsdtar and scanned with ClamAV), flagor marks the damaged and infected\n"
    "uploads in the list and deletes them, stampor gives the listed files\n"
    "their list dates. filearea-check runs the whole check from one\n"
    "configuration file, for a nightly timer or cron job.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "File area tools maintainers <filearea@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# unzip tests and unpacks zip uploads, clamscan scans them; 7zip and lhasa
# test the other formats (without them such uploads are rejected as
# untestable), clamav-daemon keeps the signatures loaded.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, clamav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "clamav-daemon, 7zip, lhasa")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
