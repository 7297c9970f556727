# cmake --install: kx, its module images and its data in the layout that
# cmake/config.cmake describes. The test image and the test programs are not
# installed.
install(TARGETS kx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kxbuild kxlook kxdump LIBRARY DESTINATION ${KX_INSTALL_IMAGEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${KX_INSTALL_DATADIR}
        FILES_MATCHING PATTERN "*.txt")
