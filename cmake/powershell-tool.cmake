# ORLUNE_PWSH: the PowerShell whose parser the tests hand the installer's
# scripts to, installed by scripts/powershell-tool.sh into a cache outside
# the clone (that script names the version). A build machine tool: the
# Windows build runs it on Linux too.
set(ORLUNE_PWSH "" CACHE FILEPATH "pwsh of the PowerShell .NET tool (empty: install it with scripts/powershell-tool.sh)")
if(NOT ORLUNE_PWSH OR NOT EXISTS "${ORLUNE_PWSH}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/powershell-tool.sh
                  OUTPUT_VARIABLE _pwsh OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _pwsh_status)
  if(_pwsh_status EQUAL 0 AND EXISTS "${_pwsh}")
    set(ORLUNE_PWSH ${_pwsh} CACHE FILEPATH "pwsh of the PowerShell .NET tool" FORCE)
  else()
    # The tests still run and fail, naming what is missing.
    message(WARNING "No PowerShell (scripts/powershell-tool.sh could not install it): "
                    "the tests of the installer's PowerShell scripts will fail")
  endif()
endif()
