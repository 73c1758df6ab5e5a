# Finds the interpreter the extensions are built for and asks it where its
# headers are and how its extension modules are named.
#
# The choice: ARBO_PYTHON (a CMake option, else the environment variable of
# that name) is a path to an interpreter or a version such as 3.12; a version
# is looked for as python<version> on PATH (if it really runs that version: a
# version manager's shim may not), then as the newest such version under
# `pyenv root`.  Without a choice, Python 2.7 is found as before: $PYTHON2,
# then python2.7 on PATH, then the newest 2.7 under `pyenv root`.
#
# Sets ARBO_PYTHON_EXECUTABLE (cached: a build directory keeps its
# interpreter), ARBO_PYTHON_VERSION ("2.7", "3.12"), ARBO_PYTHON_MAJOR,
# ARBO_PYTHON_INCLUDE_DIR and ARBO_PYTHON_EXT_SUFFIX (".so" on 2.7,
# ".cpython-312-x86_64-linux-gnu.so" on 3.12).

set(ARBO_PYTHON "" CACHE STRING "Interpreter to build for: a path, or a version such as 3.12 (default: Python 2.7)")

# Sets ${result} to the "major.minor" that candidate runs, or to "" when it
# does not run.
function(_arbo_python_version candidate result)
  execute_process(
    COMMAND "${candidate}" -c "import sys; sys.stdout.write('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE _ver ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    set(${result} "${_ver}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

function(_arbo_pyenv_root result)
  set(_root "")
  find_program(_pyenv pyenv)
  if(_pyenv)
    execute_process(COMMAND "${_pyenv}" root OUTPUT_VARIABLE _root
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  elseif(DEFINED ENV{PYENV_ROOT})
    set(_root "$ENV{PYENV_ROOT}")
  elseif(EXISTS "$ENV{HOME}/.pyenv")
    set(_root "$ENV{HOME}/.pyenv")
  endif()
  unset(_pyenv CACHE)
  set(${result} "${_root}" PARENT_SCOPE)
endfunction()

# Sets ${result} to an interpreter that runs version (python<version> on
# PATH, else the newest under `pyenv root`), or to "".
function(_arbo_find_python_version version result)
  find_program(_path_python NAMES python${version})
  set(_on_path "${_path_python}")
  unset(_path_python CACHE)
  if(_on_path)
    _arbo_python_version("${_on_path}" _ver)
    if(_ver STREQUAL version)
      # The interpreter's own path: a version manager's shim runs another.
      execute_process(COMMAND "${_on_path}" -c "import sys; sys.stdout.write(sys.executable)"
                      OUTPUT_VARIABLE _own ERROR_QUIET)
      set(${result} "${_own}" PARENT_SCOPE)
      return()
    endif()
  endif()
  _arbo_pyenv_root(_root)
  if(_root)
    file(GLOB _candidates "${_root}/versions/${version}*/bin/python${version}")
    list(SORT _candidates COMPARE NATURAL ORDER DESCENDING)
    foreach(_c IN LISTS _candidates)
      _arbo_python_version("${_c}" _ver)
      if(_ver STREQUAL version)
        set(${result} "${_c}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  set(${result} "" PARENT_SCOPE)
endfunction()

set(_choice "${ARBO_PYTHON}")
if(_choice STREQUAL "" AND DEFINED ENV{ARBO_PYTHON})
  set(_choice "$ENV{ARBO_PYTHON}")
endif()
# A new choice replaces the interpreter this build directory found before.
if(NOT _choice STREQUAL "${_ARBO_PYTHON_CHOICE}")
  unset(ARBO_PYTHON_EXECUTABLE CACHE)
endif()
set(_ARBO_PYTHON_CHOICE "${_choice}" CACHE INTERNAL "The ARBO_PYTHON the interpreter was found for")

if(NOT ARBO_PYTHON_EXECUTABLE)
  set(_found "")
  if(_choice MATCHES "^[23]\\.[0-9]+$")
    _arbo_find_python_version("${_choice}" _found)
    if(NOT _found)
      message(FATAL_ERROR "ARBO_PYTHON=${_choice}: no python${_choice} on PATH or under `pyenv root`")
    endif()
  elseif(NOT _choice STREQUAL "")
    _arbo_python_version("${_choice}" _ver)
    if(_ver STREQUAL "")
      message(FATAL_ERROR "ARBO_PYTHON=${_choice} does not run")
    endif()
    set(_found "${_choice}")
  elseif(DEFINED ENV{PYTHON2} AND NOT "$ENV{PYTHON2}" STREQUAL "")
    _arbo_python_version("$ENV{PYTHON2}" _ver)
    if(NOT _ver STREQUAL "2.7")
      message(FATAL_ERROR "PYTHON2=$ENV{PYTHON2} does not run Python 2.7")
    endif()
    set(_found "$ENV{PYTHON2}")
  else()
    _arbo_find_python_version(2.7 _found)
    if(NOT _found)
      message(FATAL_ERROR "No Python 2.7 found: set PYTHON2 to a python2.7 interpreter, or ARBO_PYTHON to another")
    endif()
  endif()
  set(ARBO_PYTHON_EXECUTABLE "${_found}" CACHE FILEPATH "The interpreter the extensions are built for" FORCE)
endif()

execute_process(
  COMMAND "${ARBO_PYTHON_EXECUTABLE}" -c
          "import sysconfig, sys; sys.stdout.write(';'.join(['%d.%d' % sys.version_info[:2], sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX') or '.so']))"
  OUTPUT_VARIABLE _info RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${ARBO_PYTHON_EXECUTABLE} does not run")
endif()
list(GET _info 0 ARBO_PYTHON_VERSION)
list(GET _info 1 ARBO_PYTHON_INCLUDE_DIR)
list(GET _info 2 ARBO_PYTHON_EXT_SUFFIX)
string(REGEX REPLACE "\\..*" "" ARBO_PYTHON_MAJOR "${ARBO_PYTHON_VERSION}")
if(NOT ARBO_PYTHON_VERSION STREQUAL "2.7" AND NOT ARBO_PYTHON_MAJOR STREQUAL "3")
  message(FATAL_ERROR "${ARBO_PYTHON_EXECUTABLE} runs Python ${ARBO_PYTHON_VERSION}: arbo is built for 2.7 or 3.x")
endif()
if(NOT EXISTS "${ARBO_PYTHON_INCLUDE_DIR}/Python.h")
  message(FATAL_ERROR "Python ${ARBO_PYTHON_VERSION} at ${ARBO_PYTHON_EXECUTABLE} has no development headers")
endif()
message(STATUS "Python ${ARBO_PYTHON_VERSION}: ${ARBO_PYTHON_EXECUTABLE} (headers in ${ARBO_PYTHON_INCLUDE_DIR}, modules named *${ARBO_PYTHON_EXT_SUFFIX})")
