# What `cmake --install` puts where (GNU layout), and the Debian package CPack makes of it:
#   bin/dicom, share/dicom/dd.txt, share/man/man1/dicom.1, share/doc/dicom/{README.md,copyright}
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

install(TARGETS dicom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DICOM_DICTIONARY} DESTINATION ${CMAKE_INSTALL_DATADIR}/dicom)
install(FILES ${PROJECT_SOURCE_DIR}/doc/dicom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make package` (or cpack) in the build directory: dicom_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dicom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "dicom developers <dicom@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console tool for exercising DICOM network peers and looking inside DICOM files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A verification, query, retrieve and store client, test servers, a logging\n\
forwarding gateway and a viewer for DICOM files, on a small DICOM library of its\n\
own. For integration engineers who point it at PACS, modalities and gateways.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
