# postern_layer(NAME DIR [DEPS ...] [PRIVATE_DEPS ...] [DIRS extra source folders])
# One static library per source folder; sources are every .cpp in the folder, so adding a file needs
# no edit here. A layer links only the layers below it.
function(postern_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS;DIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(extra IN LISTS L_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${extra}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  if(sources)
    add_library(postern_${name} STATIC ${sources})
    target_include_directories(postern_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(postern_${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(postern_${name} INTERFACE)
    target_include_directories(postern_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(postern_${name} INTERFACE ${L_DEPS} ${L_PRIVATE_DEPS})
  endif()
endfunction()

# postern_umbrella(NAME PARTS... [WHOLE_ARCHIVE PARTS...])
# One target that stands for several layers. Parts after WHOLE_ARCHIVE are linked whole, for sources
# that only register themselves (nothing refers to them by name).
function(postern_umbrella name)
  cmake_parse_arguments(U "" "" "WHOLE_ARCHIVE" ${ARGN})
  add_library(postern_${name} INTERFACE)
  target_link_libraries(postern_${name} INTERFACE ${U_UNPARSED_ARGUMENTS})
  foreach(part IN LISTS U_WHOLE_ARCHIVE)
    target_link_libraries(postern_${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${part}>")
  endforeach()
endfunction()

# postern_test(NAME SOURCES_DIR LIBS ... [TSAN] [LABELS ...] [HANDOFF_TESTS gtest-filter])
# One GoogleTest program per subsystem folder. TSAN marks programs that also run in the
# ThreadSanitizer build; in that build only those are built. HANDOFF_TESTS names the tests that
# write, take or drop the one hand-off credential of the user: CTest runs every such test of every
# program one at a time, since they share the test session's keyring.
function(postern_test name dir)
  cmake_parse_arguments(T "TSAN" "TIMEOUT;HANDOFF_TESTS" "LIBS;LABELS" ${ARGN})
  if(POSTERN_TSAN_ONLY AND NOT T_TSAN)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The shared main clears the caller's POSTERN_* settings before the first test.
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/common/main/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} postern_platform postern_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    POSTERN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    POSTERN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    POSTERN_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  if(NOT T_HANDOFF_TESTS)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      PROPERTIES ${properties}
      DISCOVERY_TIMEOUT 60)
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    TEST_FILTER "-${T_HANDOFF_TESTS}"
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    TEST_FILTER "${T_HANDOFF_TESTS}"
    PROPERTIES ${properties} RESOURCE_LOCK handoff_credential
    DISCOVERY_TIMEOUT 60)
endfunction()
