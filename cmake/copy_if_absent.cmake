# cmake -DSRC=FILE -DDST=FILE -P copy_if_absent.cmake: copies SRC to DST unless DST exists, so
# that a file the program has since rewritten (its settings) survives a rebuild.
if(NOT EXISTS "${DST}")
  configure_file("${SRC}" "${DST}" COPYONLY)
endif()
