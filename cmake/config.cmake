# The installed layout and kx/config.h, which hands it and the version to the
# program. Included before the source folders, whose targets use the header.
#
#   PREFIX/bin/kx                    the program
#   PREFIX/lib/kx/                   the module images kxbuild, kxlook, kxdump, and kx's
#                                    plugins kx-pdf.so, kx-fold.so (cli/plugin.h)
#   PREFIX/share/kx/                 data: the stop lists stop-LANG.txt
#   PREFIX/share/man/man1/kx.1       the manual page
#   PREFIX/share/bash-completion/completions/kx
#
# The images go to lib/kx and not to libexec: they are shared objects that kx
# loads (with dlopen), not programs that kx runs, and a package's private
# libraries and plug-ins live in /usr/lib/PACKAGE on Debian. lib/kx is kept
# apart from the multiarch library directory because nothing but kx links them.
include(GNUInstallDirs)

set(KX_INSTALL_IMAGEDIR "lib/kx" CACHE STRING "Module images, relative to the prefix")
set(KX_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/kx" CACHE STRING
    "Shipped data (stop lists), relative to the prefix")
foreach(dir CMAKE_INSTALL_BINDIR KX_INSTALL_IMAGEDIR KX_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, so that an installed tree can be moved")
  endif()
endforeach()

# kx finds what it needs from its own directory, so the paths in the header
# are relative to PREFIX/bin.
file(RELATIVE_PATH KX_IMAGE_DIR_FROM_PROGRAM /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${KX_INSTALL_IMAGEDIR})
file(RELATIVE_PATH KX_DATA_DIR_FROM_PROGRAM /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${KX_INSTALL_DATADIR})

set(KX_CONFIG_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/config.h.in ${KX_CONFIG_INCLUDE_DIR}/kx/config.h @ONLY)
