# The folders of src/ are layers, each one library, in this order; a folder may use
# only itself and the folders before it. Each library's include path is a folder of
# links to exactly those, so including a later folder's header fails to compile.
set(KESTROVA_LAYERS platform db metadata connections results editor browser shell app)

# The include folder of a layer: links to the layer itself and every layer before it.
function(kestrova_layer_includes LAYER OUT)
  list(FIND KESTROVA_LAYERS ${LAYER} position)
  if(position LESS 0)
    message(FATAL_ERROR "${LAYER} is not a layer of src/")
  endif()
  set(view ${PROJECT_BINARY_DIR}/layers/${LAYER})
  file(MAKE_DIRECTORY ${view})
  foreach(index RANGE ${position})
    list(GET KESTROVA_LAYERS ${index} visible)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${view}/${visible} SYMBOLIC)
    endif()
  endforeach()
  set(${OUT} ${view} PARENT_SCOPE)
endfunction()

# One library per source folder, named kestrova_<folder>. The folder's .cpp files are
# its sources, so that adding a file never needs an edit here; LIBS are what it links
# (only libraries of earlier layers, and outside packages).
function(kestrova_add_library LAYER)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h|qrc)$")
  kestrova_layer_includes(${LAYER} view)
  add_library(kestrova_${LAYER} STATIC ${sources})
  # The moc step runs again only when a header it already knew changes: a header new
  # in the folder makes it run by removing the step's stamp.
  set(headers ${sources})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  set(known ${CMAKE_CURRENT_BINARY_DIR}/kestrova_${LAYER}_headers.txt)
  set(before "")
  if(EXISTS ${known})
    file(READ ${known} before)
  endif()
  if(NOT before STREQUAL "${headers}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/kestrova_${LAYER}_autogen/timestamp)
    file(WRITE ${known} "${headers}")
  endif()
  target_include_directories(kestrova_${LAYER} PUBLIC ${view})
  target_link_libraries(kestrova_${LAYER} PUBLIC ${ARG_LIBS})
endfunction()
