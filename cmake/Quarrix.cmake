# Precompiled headers: one for the libraries and one for the test binaries,
# each compiled once by a small owner target and reused by every target of its
# kind (same flags, so GCC accepts it). QUARRIX_PCH=OFF builds without them.
option(QUARRIX_PCH "Use precompiled headers" ON)
if(QUARRIX_PCH)
  add_library(quarrix_pch STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/pch/anchor.cpp)
  target_link_libraries(quarrix_pch PUBLIC quarrix_options)
  target_precompile_headers(quarrix_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/quarrix_pch.h>")
endif()

# quarrix_use_pch(TARGET OWNER): TARGET reuses OWNER's precompiled header.
function(quarrix_use_pch name owner)
  if(QUARRIX_PCH)
    target_precompile_headers(${name} REUSE_FROM ${owner})
  endif()
endfunction()

# quarrix_library(NAME DIR <folder under src> [EXCLUDE <regex>] [LIBS ...])
# One static library per source folder; sources are globbed so that adding a
# file never needs an edit here.
function(quarrix_library name)
  cmake_parse_arguments(Q "" "DIR;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${Q_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/src/${Q_DIR}/*.c)
  if(Q_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${Q_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC quarrix_options ${Q_LIBS})
    quarrix_use_pch(${name} quarrix_pch)
  else()
    # A subsystem whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE quarrix_options ${Q_LIBS})
  endif()
endfunction()

# quarrix_test(NAME DIR <folder under tests> [WEB_VIEW] [LOCK <resource>] [LIBS ...])
# One GoogleTest binary per test folder, each case registered with CTest. Cases
# of binaries that name the same LOCK never run at the same time.
function(quarrix_test name)
  cmake_parse_arguments(Q "WEB_VIEW" "DIR;LOCK" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${Q_DIR}/*.cpp)
  # Every binary checks that no thread the code started outlives its last test;
  # but those that open a web view (WEB_VIEW), whose engine and renderer start
  # threads of their own for the life of the process, under the program's name.
  if(NOT Q_WEB_VIEW)
    set(at_exit ${CMAKE_SOURCE_DIR}/tests/support/threads_at_exit.cpp)
    list(APPEND srcs ${at_exit})
    set_source_files_properties(${at_exit} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(QUARRIX_GTEST)
    add_executable(${name} ${srcs})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${srcs})
  endif()
  target_link_libraries(${name} PRIVATE quarrix_options ${Q_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  quarrix_use_pch(${name} quarrix_test_pch)
  if(NOT QUARRIX_GTEST)
    return()
  endif()
  # Display tests start whole web views, slow under the sanitizers: more time.
  set(lock)
  set(limit 120)
  if(Q_LOCK)
    set(lock RESOURCE_LOCK ${Q_LOCK})
    set(limit 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${limit} ENVIRONMENT "QUARRIX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                       ${lock})
endfunction()

# Runs `target`'s tests matching `filter` again on a private session bus with an
# unlocked keyring daemon in a throwaway home, with QX_REQUIRE_SECRET_SERVICE set
# so that they insist on the Secret Service. Skipped when the tools are missing.
# The daemon's starter returns before the daemon owns its bus name; a client that
# asked then would have the bus start a second, locked daemon, so the tests wait
# for the name first. LOCK names a resource the tests share with others (the
# display's keyboard and focus).
function(quarrix_keyring_test name)
  cmake_parse_arguments(Q "" "TARGET;FILTER;TIMEOUT;LOCK" "" ${ARGN})
  if(NOT QUARRIX_GTEST)
    return()
  endif()
  find_program(DBUS_RUN_SESSION dbus-run-session)
  find_program(GNOME_KEYRING_DAEMON gnome-keyring-daemon)
  find_program(GDBUS gdbus)
  if(NOT DBUS_RUN_SESSION OR NOT GNOME_KEYRING_DAEMON OR NOT GDBUS)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${DBUS_RUN_SESSION} -- sh -c
                   "h=$(mktemp -d) && mkdir -p $h/.cache && export HOME=$h XDG_DATA_HOME=$h/data && printf test | ${GNOME_KEYRING_DAEMON} --unlock --components=secrets >/dev/null && ${GDBUS} wait --session --timeout 30 org.freedesktop.secrets && \"$0\" --gtest_filter=${Q_FILTER}; rc=$?; rm -rf $h; exit $rc"
                   $<TARGET_FILE:${Q_TARGET}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QX_REQUIRE_SECRET_SERVICE=1"
                                          TIMEOUT ${Q_TIMEOUT})
  if(Q_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${Q_LOCK})
  endif()
endfunction()
