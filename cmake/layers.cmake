# The layers of the source, one folder and one library each, in this order from the bottom:
#   platform < crypto < settings < ftp < formats < firmware < session < history < station < cli, ui
#   < station_ui < app
# A layer may include the headers of the layers below it, never those above it. The build makes
# that hold: no production target has the repository's top folder on its include path. Each layer
# has a folder of its own in the build, layers/<folder>, holding one link <folder> -> the source
# folder; that is its include directory, public, so a target sees its own layer and, through its
# links, the layers below, and an include of a layer above names a header the compiler cannot find.

# The include directory through which `#include "<folder>/..."` reaches the source folder <folder>.
function(ulvek_layer_root folder out_var)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${folder})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# ulvek_add_layer(<target> <folder> [LINKS <target or library>...] [SOURCES <file>...])
# A static library of the layer <folder>. Without SOURCES it is every *.cpp of the folder but the
# programs (*_main.cpp), and of each platform pair only the one for the target system
# (*_posix.cpp or *_windows.cpp). LINKS are public: the layer(s) directly below and the libraries
# the layer's headers need.
function(ulvek_add_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "LINKS;SOURCES")
  if(layer_SOURCES)
    set(sources ${layer_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
    if(WIN32)
      list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    else()
      list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
    endif()
  endif()
  add_library(${target} STATIC ${sources})
  ulvek_layer_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${layer_LINKS})
endfunction()
