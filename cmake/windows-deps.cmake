# The libraries of the Windows build, all static, under the names the Linux
# build gets from find_package and pkg-config, so that every room's CMake
# file links the same target names on both systems.
#
# ORLUNE_WIN_DEPS is the prefix that scripts/windows-deps.sh builds (it prints
# it); zlib is Debian's libz-mingw-w64-dev, nlohmann-json Debian's header.
set(ORLUNE_WIN_DEPS "" CACHE PATH "Prefix of the static Windows libraries (scripts/windows-deps.sh)")
if(NOT ORLUNE_WIN_DEPS)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh --prefix
                  OUTPUT_VARIABLE _prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status
                  ERROR_QUIET)
  if(NOT _status EQUAL 0 OR NOT EXISTS ${_prefix}/.complete)
    message(FATAL_ERROR "The Windows libraries are not built: run scripts/windows-deps.sh "
                        "or pass -DORLUNE_WIN_DEPS=<prefix>")
  endif()
  set(ORLUNE_WIN_DEPS ${_prefix} CACHE PATH "Prefix of the static Windows libraries (scripts/windows-deps.sh)" FORCE)
endif()
set(_mingw_sysroot /usr/x86_64-w64-mingw32)
# The libraries' headers are read from the cache, whose folder is the
# machine's own; it is mapped to the name the libraries themselves were
# built with (cmake/reproducible.cmake).
add_compile_options(-ffile-prefix-map=${ORLUNE_WIN_DEPS}=win-deps)

# orlune_static_import(TARGET LIBRARY_FILE [DEFINES ...] [LIBS ...])
function(orlune_static_import target file)
  cmake_parse_arguments(I "" "" "DEFINES;LIBS" ${ARGN})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: rebuild the Windows libraries (scripts/windows-deps.sh)")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${file}
    INTERFACE_INCLUDE_DIRECTORIES ${ORLUNE_WIN_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS "${I_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${I_LIBS}")
endfunction()

# Windows' libraries outside the KnownDLLs list are linked as Delayed::NAME.
include(${CMAKE_CURRENT_LIST_DIR}/windows-delay-imports.cmake)

set(_lib ${ORLUNE_WIN_DEPS}/lib)
add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${_mingw_sysroot}/lib/libz.a)
orlune_static_import(OpenSSL::Crypto ${_lib}/libcrypto.a LIBS ws2_32 Delayed::crypt32 Delayed::bcrypt advapi32 user32)
orlune_static_import(OpenSSL::SSL ${_lib}/libssl.a LIBS OpenSSL::Crypto)
orlune_static_import(PkgConfig::ORLUNE_CURL ${_lib}/libcurl.a DEFINES CURL_STATICLIB
                     LIBS OpenSSL::SSL ZLIB::ZLIB ws2_32 Delayed::crypt32 Delayed::bcrypt advapi32)
orlune_static_import(PkgConfig::ORLUNE_SODIUM ${_lib}/libsodium.a DEFINES SODIUM_STATIC LIBS advapi32)
orlune_static_import(PkgConfig::LIBZIP ${_lib}/libzip.a DEFINES ZIP_STATIC
                     LIBS ZLIB::ZLIB advapi32 Delayed::bcrypt)
orlune_static_import(PkgConfig::LIBDEFLATE ${_lib}/libdeflate.a)

# nlohmann-json is header only. Its folder is exposed alone: the cross
# compiler must never see the rest of the build machine's /usr/include.
find_path(ORLUNE_NLOHMANN_JSON_HEADER nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT ORLUNE_NLOHMANN_JSON_HEADER)
  message(FATAL_ERROR "nlohmann/json.hpp not found (apt-get install nlohmann-json3-dev)")
endif()
set(_json_include ${CMAKE_BINARY_DIR}/nlohmann-json/include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK ${ORLUNE_NLOHMANN_JSON_HEADER}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json_include})

# std::thread comes from the posix-threads compilers' own runtime.
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
