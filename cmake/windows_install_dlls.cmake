# Install step of the Windows package: the DLLs velmora.exe loads, found by
# following its imports and theirs, so that the zip holds exactly those
# (a DLL of the dependency prefix that nothing imports stays out). An import
# that is neither one of them nor a Windows system DLL stops the install:
# the program would not start on the operator's machine.
#
# Set by the install(CODE) before this script: VELMORA_PACKAGE_EXE,
# VELMORA_DLL_DIR (the dependency prefix's bin/), VELMORA_SYSTEM_DLLS (the
# list file), VELMORA_OBJDUMP, VELMORA_STRIP.

# Install scripts run under the oldest policies; this one is written for ours.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

file(STRINGS "${VELMORA_SYSTEM_DLLS}" system_dlls REGEX "^[^#]")
set(system_regexes)
foreach(name IN LISTS system_dlls)
  string(STRIP "${name}" name)
  string(REPLACE "." "\\." regex "${name}")
  string(REPLACE "*" ".*" regex "${regex}")
  list(APPEND system_regexes "^${regex}$")
endforeach()

# Windows matches DLL names without regard to case (velmora.exe imports
# "SDL2.dll" or "sdl2.dll" alike), the Linux host's file system does not:
# names are compared in lower case. file(GET_RUNTIME_DEPENDENCIES) lowers
# them too, then finds no file of that name in the DLL folder; hence this
# walk of the imports.
file(GLOB available LIST_DIRECTORIES false "${VELMORA_DLL_DIR}/*.dll")
set(dlls)
set(missing)
set(pending "${VELMORA_PACKAGE_EXE}")
while(pending)
  list(POP_FRONT pending file)
  execute_process(COMMAND "${VELMORA_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" import "${import}")
    string(STRIP "${import}" import)
    string(TOLOWER "${import}" lower)
    set(is_system FALSE)
    foreach(regex IN LISTS system_regexes)
      if(lower MATCHES "${regex}")
        set(is_system TRUE)
        break()
      endif()
    endforeach()
    if(is_system)
      continue()
    endif()
    set(found "")
    foreach(candidate IN LISTS available)
      get_filename_component(name "${candidate}" NAME)
      string(TOLOWER "${name}" name)
      if(name STREQUAL lower)
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    get_filename_component(importer "${file}" NAME)
    if(NOT found)
      list(APPEND missing "${importer} imports ${import}")
    elseif(NOT found IN_LIST dlls)
      list(APPEND dlls "${found}")
      list(APPEND pending "${found}")
    endif()
  endforeach()
endwhile()
if(missing)
  list(JOIN missing "; " missing)
  message(FATAL_ERROR "${missing}: neither built with the program nor listed in ${VELMORA_SYSTEM_DLLS}")
endif()

file(INSTALL ${dlls} DESTINATION "${CMAKE_INSTALL_PREFIX}")
# The DLLs come with their debugging information; the package strips them
# as it strips velmora.exe. --strip-unneeded leaves the export table alone.
if(CMAKE_INSTALL_DO_STRIP)
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    execute_process(COMMAND "${VELMORA_STRIP}" --strip-unneeded "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${name}"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
cmake_policy(POP)
