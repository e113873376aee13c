# How this project's files are installed, shared by the folders that install them.

find_program(GZIP gzip REQUIRED)

# Installs each file compressed into destination: gzip -9n at build time, so the compressed
# file carries no name or time and is the same in every build, and what is installed is what
# the package lists with its checksums.
function(zh_install_compressed destination)
  set(compressed_files)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
      COMMAND ${GZIP} -9nf ${copy}
      DEPENDS ${file}
      VERBATIM)
    list(APPEND compressed_files ${copy}.gz)
  endforeach()
  string(MAKE_C_IDENTIFIER "compressed_${destination}" target)
  add_custom_target(${target} ALL DEPENDS ${compressed_files})
  install(FILES ${compressed_files} DESTINATION ${destination})
endfunction()

# Installs the programs into the binary folder. A stripped install (the package's) also drops
# the compilers' .comment section, which says only which compilers built the objects.
function(zh_install_programs)
  install(TARGETS ${ARGN})
  foreach(program IN LISTS ARGN)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(
          COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endfunction()
