# SPDX-License-Identifier: MIT
# What `cmake --install` puts where (GNU layout), and the Debian package CPack makes of it:
#   bin/dicom, share/dicom/dd.txt, share/man/man1/dicom.1.gz,
#   share/bash-completion/completions/dicom, share/lintian/overrides/dicom,
#   share/doc/dicom/{README.md,copyright,changelog.Debian.gz}
include(GNUInstallDirs)

# The tool looks for the installed dictionary relative to its own executable, so that a moved
# tree keeps working; it is told the way from the binary directory to the data directory.
file(RELATIVE_PATH DICOM_INSTALLED_DICTIONARY
    "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/dicom/dd.txt")

# The source tree keeps the dictionary where the installation has it, share/dicom/dd.txt, so
# that the same lookup finds it from a build directory directly under the source tree
# (build/dicom reaches build/../share/dicom/dd.txt) whatever the current folder.
set(DICOM_DICTIONARY ${PROJECT_SOURCE_DIR}/share/dicom/dd.txt)
get_filename_component(build_dictionary
    "${CMAKE_BINARY_DIR}/${DICOM_INSTALLED_DICTIONARY}" ABSOLUTE)
if(NOT build_dictionary STREQUAL DICOM_DICTIONARY)
    message(STATUS "dicom: ${CMAKE_BINARY_DIR}/dicom finds no dictionary of its own; run it "
        "where a dd.txt is, or build in a directory directly under ${PROJECT_SOURCE_DIR}")
endif()
target_compile_definitions(dicom_app PRIVATE
    DICOM_VERSION="${PROJECT_VERSION}"
    DICOM_INSTALLED_DICTIONARY="${DICOM_INSTALLED_DICTIONARY}")

# Packagers name themselves: cmake -DDICOM_PACKAGE_MAINTAINER="Name <address>".
set(DICOM_PACKAGE_MAINTAINER "dicom developers <dicom@example.org>" CACHE STRING
    "Maintainer of the Debian package and signer of its changelog, as \"Name <address>\"")
set(DICOM_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(DICOM_PACKAGE_VERSION ${PROJECT_VERSION}-${DICOM_PACKAGE_RELEASE})

# The man page and the package's changelog compressed the way Debian installs them: gzip -9n,
# without name or time stamp. The changelog is dated by SOURCE_DATE_EPOCH when it is set.
set(DICOM_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
string(TIMESTAMP DICOM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.Debian.in ${DICOM_DOC_BUILD}/changelog.Debian
    @ONLY)
function(dicom_gzip source name)
    add_custom_command(OUTPUT ${DICOM_DOC_BUILD}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${DICOM_DOC_BUILD}/${name}.plain
        COMMAND gzip -9nf ${DICOM_DOC_BUILD}/${name}.plain
        COMMAND ${CMAKE_COMMAND} -E rename ${DICOM_DOC_BUILD}/${name}.plain.gz
            ${DICOM_DOC_BUILD}/${name}.gz
        DEPENDS ${source} VERBATIM)
endfunction()
dicom_gzip(${PROJECT_SOURCE_DIR}/doc/dicom.1 dicom.1)
dicom_gzip(${DICOM_DOC_BUILD}/changelog.Debian changelog.Debian)
add_custom_target(dicom_doc DEPENDS ${DICOM_DOC_BUILD}/dicom.1.gz
    ${DICOM_DOC_BUILD}/changelog.Debian.gz)
# Built with the tool, so that an installation after `make run` finds them.
add_dependencies(dicom dicom_doc)

install(TARGETS dicom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DICOM_DICTIONARY} DESTINATION ${CMAKE_INSTALL_DATADIR}/dicom)
install(FILES ${DICOM_DOC_BUILD}/dicom.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/share/bash-completion/completions/dicom
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/share/lintian/overrides/dicom
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
    ${DICOM_DOC_BUILD}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make package` (or cpack) in the build directory: dicom_<version>-<release>_<arch>.deb,
# lintian clean: the binary stripped (its debug symbols stay out of the package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dicom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DICOM_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT ${DICOM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DICOM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console tool for exercising DICOM peers and looking inside DICOM files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A verification, query, retrieve and store client, test servers, a logging\n\
forwarding gateway and a viewer for DICOM files, on a small DICOM library of\n\
its own. For integration engineers who point it at PACS, modalities and\n\
gateways.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
