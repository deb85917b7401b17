# Test helpers. Every test binary runs once under Wine (one process for all
# its cases) in a private copy of the build tree's prefix, with its own
# wineserver and its own virtual X display (tests/support/run-test.sh); the
# "wine" fixture creates the prefix that they copy, and removes what a
# stopped test left behind.
set(VELMORA_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/support)

# velmora_add_test(NAME <name> TARGET <exe target> [SERVER <script.py> [SERVER_ARGS ...]]
#                  [ARGS ...] [TIMEOUT <s>] [LABELS ...] [LOCKS ...])
# SERVER starts a Python peer on 127.0.0.1 before the binary runs; its port
# reaches the test as the environment variable VELMORA_TEST_PORT and its
# folder as VELMORA_TEST_SERVER_DIR. LOCKS names shared things that tests
# running at the same time must not both use.
function(velmora_add_test)
  cmake_parse_arguments(T "" "NAME;TARGET;SERVER;TIMEOUT" "ARGS;SERVER_ARGS;LABELS;LOCKS" ${ARGV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # CTest runs the target through its cross-compiling emulator: Wine, behind
  # the script that also starts the Python peer.
  set(emulator ${VELMORA_TEST_SUPPORT}/run-test.sh)
  if(T_SERVER)
    list(APPEND emulator --server ${T_SERVER})
    foreach(a ${T_SERVER_ARGS})
      list(APPEND emulator --server-arg ${a})
    endforeach()
  endif()
  list(APPEND emulator --)
  set_property(TARGET ${T_TARGET} PROPERTY CROSSCOMPILING_EMULATOR ${emulator})
  add_test(NAME ${T_NAME} COMMAND ${T_TARGET} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED wine
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# velmora_add_gtest(<target> SOURCES ... LIBS ... [SERVER ...] [TIMEOUT ...] [LOCKS ...])
function(velmora_add_gtest target)
  cmake_parse_arguments(G "" "SERVER;TIMEOUT" "SOURCES;LIBS;SERVER_ARGS;ARGS;LOCKS" ${ARGN})
  add_executable(${target} ${G_SOURCES})
  target_link_libraries(${target} PRIVATE ${G_LIBS} velmora_testmain)
  set(extra)
  if(G_SERVER)
    list(APPEND extra SERVER ${G_SERVER})
  endif()
  if(G_SERVER_ARGS)
    list(APPEND extra SERVER_ARGS ${G_SERVER_ARGS})
  endif()
  if(G_TIMEOUT)
    list(APPEND extra TIMEOUT ${G_TIMEOUT})
  endif()
  if(G_LOCKS)
    list(APPEND extra LOCKS ${G_LOCKS})
  endif()
  velmora_add_test(NAME ${target} TARGET ${target} ARGS ${G_ARGS} ${extra})
endfunction()

# velmora_use_sqlserver_standin(<test>): the test program reaches the SQL
# Server stand-in (tests/sqlserver_standin) with the product's own connection
# strings: the private unixODBC configuration and a stand-in folder named
# after the test, build/standin/<test>.
function(velmora_use_sqlserver_standin test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "ODBCSYSINI=${CMAKE_BINARY_DIR}/tests/sqlserver_standin/odbc"
    "VELMORA_STANDIN_DIR=${CMAKE_BINARY_DIR}/standin/${test}")
  if(TARGET ${test})
    add_dependencies(${test} velmora_sqlserver_standin)
  endif()
endfunction()
