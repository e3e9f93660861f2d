# The same sources build the same executables in any folder, on any machine,
# at any time, so that anyone can rebuild a released file and compare it byte
# for byte with it (scripts/check-reproducible.sh, scripts/verify-setup.sh).

# The clone's and the build tree's folders would reach the objects through
# __FILE__ and debug information; they are written relative to the clone
# instead. The last matching map wins, so the build tree, which usually lies
# inside the clone, comes second.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)

if(WIN32)
  # mingw-w64's linker writes the time of the link into the PE header; with
  # this option the field is zero. (Windows reads it for nothing a program
  # needs; the time of a signature comes from its RFC 3161 time stamp.)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
