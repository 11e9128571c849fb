# Shared build helpers.

set(TOLV_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# tolv_library(<target> [AREAS <folders...>] DEPS <libs...>)
# A static library made of every .cpp/.h of the calling folder (not recursing),
# or, with AREAS, of the listed subfolders ("." for the folder itself): one
# library whose files are grouped by area, each area's folder on the include
# path so headers keep bare names.
# With no source yet it is an INTERFACE library, so dependants link it already.
function(tolv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;AREAS" ${ARGN})
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_AREAS)
    # "." names the library's own folder, for a library whose older files sit at its top.
    set(_dirs "")
    foreach(_area ${ARG_AREAS})
      if(_area STREQUAL ".")
        list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR})
      else()
        list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${_area})
      endif()
    endforeach()
    # A new area folder must be listed, or its files would silently be left out.
    file(GLOB _all_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
    foreach(_f ${_all_src})
      get_filename_component(_d ${_f} DIRECTORY)
      if(NOT _d IN_LIST _dirs)
        message(FATAL_ERROR "${_f}: its folder is not an area of ${target}")
      endif()
    endforeach()
  endif()
  set(_src "")
  foreach(_dir ${_dirs})
    file(GLOB _dir_src CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h ${_dir}/*.qrc)
    list(APPEND _src ${_dir_src})
  endforeach()
  set(_has_cpp FALSE)
  foreach(f ${_src})
    if(f MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(_has_cpp)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${_dirs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_options(${target} PRIVATE ${TOLV_WARNINGS})
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${_dirs})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tolv_test(<name> SOURCES <files...> LIBS <libs...> LABELS <label> [TIMEOUT s])
# One GoogleTest binary; its tests are registered with CTest one by one. The
# environment the tests need (offscreen Qt, the browser's sandbox off as root)
# is set inside the binary itself (tests/support/process_env).
function(tolv_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/process_env/TestProcessEnv.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tolv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${TOLV_WARNINGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Discovered tests get their properties through a generated script that
  # cannot carry list values: one label per binary.
  list(GET ARG_LABELS 0 _label)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${_label} TIMEOUT ${ARG_TIMEOUT})
endfunction()
