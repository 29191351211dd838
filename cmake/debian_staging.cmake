# Runs in CPack after the files are staged: the manual page and the changelog
# are compressed as Debian's policy asks (gzip -9n: best, without a time stamp).
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER staged_pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
foreach(page ${staged_pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE staged_copyrights "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/copyright")
list(FILTER staged_copyrights INCLUDE REGEX "/doc/kelpix/copyright$")
foreach(copyright ${staged_copyrights})
  get_filename_component(doc_dir "${copyright}" DIRECTORY)
  configure_file("${CPACK_KELPIX_CHANGELOG}" "${doc_dir}/changelog" COPYONLY)
  execute_process(COMMAND gzip -9nf "${doc_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
