# The Windows package: `cmake --build <build dir> --target package` writes
# velmora-<version>-win64.zip, one folder velmora-<version>-win64/ holding
# velmora.exe, the DLLs it loads, languages.json, the guides, fonts/, the
# licences of what ships and README.txt. The program finds all of them beside
# itself; its data go to the folder it is started in.
# Included by CMakeLists.txt for a Windows build that has the program.

# `cmake --install <build dir>` alone writes the zip's folder in the build
# directory, rather than into a "C:/Program Files" folder of the Linux host.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/velmora-${PROJECT_VERSION}-win64 CACHE PATH "" FORCE)
endif()

install(TARGETS velmora RUNTIME DESTINATION .)
install(CODE "
  set(VELMORA_PACKAGE_EXE \"$<TARGET_FILE:velmora>\")
  set(VELMORA_DLL_DIR \"${VELMORA_WIN_DEPS}/bin\")
  set(VELMORA_SYSTEM_DLLS \"${PROJECT_SOURCE_DIR}/cmake/windows_system_dlls.txt\")
  set(VELMORA_OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(VELMORA_STRIP \"${CMAKE_STRIP}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/windows_install_dlls.cmake)

install(FILES ${PROJECT_SOURCE_DIR}/data/languages.json ${VELMORA_GUIDES} DESTINATION .)
install(FILES ${VELMORA_FONT_FILES} DESTINATION fonts)
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/README.txt DESTINATION .)

# Licences: the copyright file of every library inside velmora.exe or its
# DLLs, and of the fonts. The libraries were built from Debian's source
# packages, unpacked beside the dependency prefix by scripts/windows_deps.sh;
# of several unpacked versions the newest is the one it builds.
# velmora_licence(<file> <name in licences/>)
function(velmora_licence file name)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: the package needs the licence of ${name}")
  endif()
  install(FILES "${file}" DESTINATION licences RENAME ${name}.txt)
endfunction()
get_filename_component(VELMORA_WIN_SOURCES "${VELMORA_WIN_DEPS}/../src" ABSOLUTE)
foreach(package libsdl2 curl freetype libpng1.6 zlib mpg123 libsamplerate libsndfile flac libogg libvorbis
                opus sqlite3 nlohmann-json3)
  file(GLOB copyrights LIST_DIRECTORIES false "${VELMORA_WIN_SOURCES}/${package}_*/debian/copyright")
  list(SORT copyrights COMPARE NATURAL)
  list(POP_BACK copyrights newest)
  velmora_licence("${newest}" ${package})
endforeach()
# Inside velmora.exe: Dear ImGui, the queue between threads, MinGW-w64's
# start-up code and thread library.
velmora_licence(${IMGUI_DIR}/LICENSE.txt imgui)
velmora_licence(/usr/share/doc/libreaderwriterqueue-dev/copyright readerwriterqueue)
velmora_licence(/usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64)
# libsndfile and mpg123 are under the LGPL 2.1, which their copyright files
# name but do not hold.
velmora_licence(/usr/share/common-licenses/LGPL-2.1 LGPL-2.1)
velmora_licence(/usr/share/doc/fonts-dejavu-core/copyright fonts-dejavu)
velmora_licence(/usr/share/doc/fonts-noto-color-emoji/copyright fonts-noto-color-emoji)

set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
