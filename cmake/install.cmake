# cmake --install: kx, its module images and its data in the layout that
# cmake/config.cmake describes. The test image and the test programs are not
# installed.
install(TARGETS kx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The images stay executable (run as programs they say what they need), which
# Debian's CMake would otherwise drop from shared objects.
install(TARGETS kxbuild kxlook kxdump LIBRARY DESTINATION ${KX_INSTALL_IMAGEDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                    WORLD_EXECUTE)
# kx's plugins (cli/plugin.h) beside the images, where kx looks for them.
install(TARGETS kx_pdf_plugin kx_fold_plugin LIBRARY DESTINATION ${KX_INSTALL_IMAGEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${KX_INSTALL_DATADIR}
        FILES_MATCHING PATTERN "*.txt")

# cpack -G DEB (scripts/package): a Debian package of what is installed above,
# under /usr. dpkg-shlibdeps (from dpkg-dev) reads the ELF files and writes
# the Depends line from the libraries they link, so a library the host starts
# to link is named without a change here. CPack adds postinst and postrm
# scripts that run ldconfig, because the images are shared objects under
# /usr/lib; ldconfig does not look into /usr/lib/kx, so they change nothing.
set(CPACK_PACKAGE_NAME kx)
set(CPACK_PACKAGE_VENDOR "kx developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word index over the pages of documents")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "kx builds a full-text word index over the pages of documents and answers\n"
       "boolean and prefix queries with the numbers of the pages that match. The\n"
       "index is built, queried and listed by three module images that kx loads.\n"
       "kx also runs host scripts that call the modules' commands directly.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(KX_PACKAGE_MAINTAINER "kx developers <kx@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-compress.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
