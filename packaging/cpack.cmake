# The Debian package (cpack -G DEB from a release build): the commands in
# /usr/bin, the tool adapters in /usr/lib/filearea where runbat looks for
# them first, the man pages, the service and timer of each area
# (filearea-check@NAME, enabled by the operator) and of its weekly audit
# (filearea-audit@NAME), and the examples with the
# package's documentation.
set(doc share/doc/filearea)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/filearea-check@.service
              ${CMAKE_CURRENT_LIST_DIR}/filearea-check@.timer
              ${CMAKE_CURRENT_LIST_DIR}/filearea-audit@.service
              ${CMAKE_CURRENT_LIST_DIR}/filearea-audit@.timer
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/filearea-check.cron
              ${CMAKE_CURRENT_LIST_DIR}/area.conf
              ${CMAKE_CURRENT_LIST_DIR}/filearea-check-mail@.service
              ${CMAKE_CURRENT_LIST_DIR}/mail-on-failure.conf
        DESTINATION ${doc}/examples)
# The service's user and folders, made by the postinst through
# systemd-sysusers and systemd-tmpfiles.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/filearea.sysusers
        DESTINATION lib/sysusers.d RENAME filearea.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/filearea.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME filearea.conf)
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
  if(WIN32)
    add_test(NAME package COMMAND sh -c "echo 'a Debian package is made from a Linux build'; exit 77")
  else()
    add_test(NAME package COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test-package.sh
             ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  endif()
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
    "batch for the new uploads, runbat runs it (every upload tested and\n"
    "unpacked with unzip, 7zz or lhasa, and scanned with ClamAV's clamscan or\n"
    "clamd), flagor marks the damaged and infected uploads in the list and\n"
    "deletes them, stampor gives the listed files their list dates.\n"
    "filearea-check runs the whole check from one configuration file, for a\n"
    "nightly timer or cron job, as the system user filearea.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "File area tools maintainers <filearea@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Depends and Recommends are the packages of scripts/packages marked so
# (the project's one list of Debian packages, with the reason for each);
# dpkg-shlibdeps adds the libraries.
set(package_list ${PROJECT_SOURCE_DIR}/scripts/packages)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${package_list})
file(STRINGS ${package_list} package_lines)
set(depends)
set(recommends)
foreach(line IN LISTS package_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(LENGTH words count)
  if(count LESS 2)
    continue()
  endif()
  list(POP_FRONT words package)
  string(REPLACE "|" " | " package "${package}")
  if("depends" IN_LIST words)
    list(APPEND depends "${package}")
  endif()
  if("recommends" IN_LIST words)
    list(APPEND recommends "${package}")
  endif()
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# The maintainer scripts: the user and folders on install, the timers
# stopped and disabled on remove, the state and logs gone on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
