# Delay-import libraries for the Windows libraries that are not on Windows'
# KnownDLLs list.
#
# A library the executable imports at load time is looked for in the
# executable's own folder first unless it is a KnownDLL, and an installer's
# folder is usually the user's Downloads, where anything may lie. So such
# libraries are delay-loaded: the import table names only KnownDLLs, and the
# others are loaded on first use by the delay-load helper, whose hook
# (platform/win32/system_libraries.cpp) takes them from the system folder.
#
# orlune_delay_import(NAME) makes the imported target Delayed::NAME, to link
# in place of NAME. Its library is made at configure time from the
# toolchain's import library: the exported functions are read with nm and
# handed to dlltool --output-delaylib.

find_program(ORLUNE_DLLTOOL NAMES ${ORLUNE_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(ORLUNE_NM NAMES ${ORLUNE_MINGW_TRIPLET}-nm REQUIRED)
set(_delay_folder ${CMAKE_BINARY_DIR}/delay-imports)
file(MAKE_DIRECTORY ${_delay_folder})

function(orlune_delay_import name)
  find_library(_import_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
  set(_import ${_import_${name}})
  set(_def ${_delay_folder}/${name}.def)
  set(_delaylib ${_delay_folder}/lib${name}_delayed.a)
  if(NOT EXISTS ${_delaylib} OR ${_import} IS_NEWER_THAN ${_delaylib}
     OR ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${_delaylib})
    execute_process(COMMAND ${ORLUNE_NM} ${_import} OUTPUT_VARIABLE _symbols
                    RESULT_VARIABLE _status ERROR_QUIET)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "cannot read the import library ${_import}")
    endif()
    # Functions have a thunk in the text section ("T Name"); a name with only
    # its __imp_ pointer is data, which cannot be delay-loaded.
    string(REGEX MATCHALL "[^\n]* T [A-Za-z_][A-Za-z0-9_@]*" _thunks "${_symbols}")
    set(_exports "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(_line ${_thunks})
      string(REGEX REPLACE ".* T " "" _function "${_line}")
      string(APPEND _exports "  ${_function}\n")
    endforeach()
    file(WRITE ${_def} "${_exports}")
    execute_process(COMMAND ${ORLUNE_DLLTOOL} --input-def ${_def} --dllname ${name}.dll
                            --output-delaylib ${_delaylib}
                    RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "dlltool could not make the delay-import library of ${name}.dll")
    endif()
  endif()
  add_library(Delayed::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(Delayed::${name} PROPERTIES IMPORTED_LOCATION ${_delaylib})
endfunction()

# Every Windows library the executables use that is not a KnownDLL.
foreach(_dll bcrypt crypt32 dwmapi)
  orlune_delay_import(${_dll})
endforeach()
