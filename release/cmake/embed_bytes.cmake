# Writes C++ initialiser lists of bytes ("0x12,0x34,") for data fixed at build time.

# Hex digits (e.g. a key from the cache) to bytes.
function(orlune_embed_hex hex out)
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${bytes}\n")
endfunction()

# A whole file to bytes, followed by a terminating zero so it can also be read
# as text. Regenerated when the file changes.
function(orlune_embed_file path out)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "Missing ${path}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${bytes}0x00\n")
endfunction()
