# One static library per module folder; sources are picked up by glob so that
# modules grow without edits to shared build files.
function(kavro_module name)
  cmake_parse_arguments(KM "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  string(REPLACE "/" "_" _target "${name}")
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _srcs)
    # A module without sources yet still carries its include path and dependencies.
    add_library(kavro_${_target} INTERFACE)
    add_library(kavro::${_target} ALIAS kavro_${_target})
    target_include_directories(kavro_${_target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kavro_${_target} INTERFACE ${KM_PUBLIC_DEPS})
    return()
  endif()
  add_library(kavro_${_target} STATIC ${_srcs})
  add_library(kavro::${_target} ALIAS kavro_${_target})
  # The fuzz targets link every module library.
  set_property(GLOBAL APPEND PROPERTY KAVRO_MODULE_LIBRARIES kavro_${_target})
  target_include_directories(kavro_${_target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kavro_${_target} PUBLIC ${KM_PUBLIC_DEPS} PRIVATE ${KM_PRIVATE_DEPS})
endfunction()

# One test executable per module folder under tests/.
function(kavro_module_tests name)
  cmake_parse_arguments(KT "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  string(REPLACE "/" "_" _target "${name}")
  add_executable(${_target}_test ${_srcs})
  target_link_libraries(${_target}_test PRIVATE ${KT_DEPS} kavro_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${_target}_test
    PROPERTIES ENVIRONMENT "KAVRO_TESTDATA=${KAVRO_TESTDATA_DIR};KAVRO_BIN=$<TARGET_FILE:kavro>;KAVRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
