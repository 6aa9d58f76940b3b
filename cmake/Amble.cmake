# One library per facility or subsystem: amble_library(NAME SOURCES ... DEPS ...).
# Headers live beside their sources; the include root is src/, so code includes
# "platform/core/world.h", "frame/managers.h" and so on.
set(AMBLE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(AMBLE_WERROR)
  list(APPEND AMBLE_WARNINGS -Werror)
endif()

function(amble_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${AMBLE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Component types register themselves from static initialisers. Our libraries
# are shared and always loaded (no --as-needed), so every registration runs even
# when an executable references nothing else of a library.
function(amble_link_whole target)
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -Wl,--no-as-needed)
endfunction()

# A GoogleTest executable for one folder of tests/.
function(amble_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AMBLE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  amble_link_whole(${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE amble_testing GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "AMBLE_CONTENT=${PROJECT_SOURCE_DIR}/content")
endfunction()

function(amble_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AMBLE_WARNINGS})
  amble_link_whole(${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
endfunction()
