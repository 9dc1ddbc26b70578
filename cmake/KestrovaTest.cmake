# Every test file is one executable and one CTest test. Files ending in
# _uitest.cpp are QtTest programs with their own main, run offscreen; files ending in
# _xtest.cpp are QtTest programs too, run on a private X server with a window manager
# (what depends on activation and focus); the rest are GoogleTest cases run under a
# small main that provides a QCoreApplication.
# Each test runs in fresh HOME / XDG folders so nothing touches the real home.
function(kestrova_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_uitest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_xtest.cpp)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(file ${files})
    get_filename_component(base ${file} NAME_WE)
    set(target ${area}_${base})
    add_executable(${target} ${file})
    if(base MATCHES "_(ui|x)test$")
      target_link_libraries(${target} PRIVATE kestrova_test_support Qt6::Test ${ARG_LIBS})
    else()
      target_link_libraries(${target} PRIVATE kestrova_test_support kestrova_gtest_main
                            GTest::gtest ${ARG_LIBS})
    endif()
    if(base MATCHES "_xtest$")
      add_test(NAME ${target}
               COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated.sh
                       ${PROJECT_SOURCE_DIR}/tests/support/under_x.sh $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target}
               COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated.sh $<TARGET_FILE:${target}>)
      set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
