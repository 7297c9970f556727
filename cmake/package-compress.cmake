# Run by CPack on the staged package tree before it packs it: Debian keeps
# manual pages compressed with gzip -9n (no name or time stamp, so that the
# package is reproducible), and man reads them so.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
