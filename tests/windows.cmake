# The tests on Windows, built here with the cross compiler and run under
# wine: every unit test that needs neither a POSIX process (fork, signals,
# pseudo-terminals) nor the terminal emulator library, and the Windows
# host's own tests. Wine starts slowly, so each folder's program runs whole
# as one test rather than one process per test case.

# Test support without what drives POSIX processes and terminals.
file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cc)
list(FILTER support_sources EXCLUDE REGEX
  "/(child_process|run_fixture|group_log|small_file_system|terminal_harness|terminal_expected_screen|terminal_session)\\.cc$")
add_library(kelpix_test_support STATIC ${support_sources})
target_include_directories(kelpix_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kelpix_test_support PUBLIC kelpix_app GTest::gtest)

# Tests of the POSIX host, of real POSIX processes, and of the renderer
# through the terminal emulator library.
set(KELPIX_POSIX_ONLY_TESTS
  "/host/posix_[^/]*_test\\.cc$"
  "/runtime/(frame_process|kelpix_interruption)_test\\.cc$"
  "/console/terminal_renderer_test\\.cc$")

# The prefix the tests run in, made (once) and its wine server kept running
# by the script, ended again after the last test.
set(KELPIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KELPIX_WINE_ENVIRONMENT "WINEPREFIX=${KELPIX_WINEPREFIX};WINEDEBUG=-all")
set(wine_prefix_script ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh)
add_test(NAME windows_prefix COMMAND sh ${wine_prefix_script} ${KELPIX_WINEPREFIX})
add_test(NAME windows_prefix_stop COMMAND sh ${wine_prefix_script} ${KELPIX_WINEPREFIX} stop)
set_tests_properties(windows_prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)

function(kelpix_windows_test_folder folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cc)
  foreach(pattern ${KELPIX_POSIX_ONLY_TESTS})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_executable(${folder}_tests ${sources})
    target_link_libraries(${folder}_tests PRIVATE kelpix_test_support GTest::gtest_main)
    target_compile_definitions(${folder}_tests PRIVATE KELPIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME windows_${folder}_tests COMMAND ${folder}_tests)
    set_tests_properties(windows_${folder}_tests PROPERTIES
      ENVIRONMENT "${KELPIX_WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine)
  endif()
endfunction()

foreach(folder runtime console report files io job host app)
  kelpix_windows_test_folder(${folder})
endforeach()

# The end-to-end runs of the redirected binary: the Linux build's own
# end-to-end program runs kelpix.exe under wine, so every byte of standard
# output and of the files is held to the same expectations as the Linux
# binary's. Runs that need a POSIX binary (signals, pseudo-terminals,
# descriptors) are left out, and so are the runs that differ on purpose:
# the temporary file's folder comes from the system (GetTempPathW), not from
# $TMPDIR, and a command line is the system's own, so an argument that holds
# blanks reaches kelpix.exe in the quotes that wine gives it. Of the signals
# only SIGINT means something to a Windows program: wine turns it into
# Ctrl-C (SIGTERM and SIGHUP end wine itself), so the followed runs are
# stopped with it there.
set(KELPIX_LINUX_BUILD "" CACHE PATH "The Linux build whose end-to-end tests run kelpix.exe")
set(KELPIX_WINDOWS_E2E_FILTER
  "DriverRun.*:Cases/DriverRun.*:FaultRun.*:ScanRun.*:BlockShapes/ScanRun.*"
  "HelpAndVersion.*:Cases/OptionRule.*:UnixText.*:LineEnds/UnixText.*:WindowsDrives.*"
  "HostNames.*:Cases/HostNames.*:ByteOrderMark.*:Sessions.*:Logs/SessionLogs.*"
  "Signals/InterruptedRun.LeavesWholePosts/0"
  "SharedOutputFile.TwoRunsAtOnceAppendOneAfterTheOther"
  "ResumedRun.*"
  "FollowedRun.*"
  "Kinds/FollowedRotation.*"
  "-FaultRun.FullTemporaryFileShortensTheLongPostOnly"
  "ResumedRun.KilledAtAnyMomentThenRunOnceMoreEveryPostOnce"
  "ResumedRun.AnInterruptedRunRecordsItsWorkAndTheNextGoesOnFromThere"
  "ResumedRun.AStateFolderThatCannotBeWrittenEndsTheRunBeforeTheLogIsRead"
  "ScanRun.LongPostWithoutATemporaryDirectory"
  "Cases/DriverRun.ShowsAndWritesExactly/BlanksOnly"
  "Cases/DriverRun.ShowsAndWritesExactly/EmptyArgument"
  "Cases/DriverRun.ShowsAndWritesExactly/BlanksAroundTail"
  "Cases/OptionRule.OnlyAnExactFirstArgumentIsAnOption/BlankBeforeTheOption"
  "Cases/OptionRule.OnlyAnExactFirstArgumentIsAnOption/EndOfOptionsAndBlanks")
list(JOIN KELPIX_WINDOWS_E2E_FILTER ":" KELPIX_WINDOWS_E2E_FILTER)
if(KELPIX_LINUX_BUILD AND KELPIX_WINE)
  set(linux_e2e ${KELPIX_LINUX_BUILD}/tests/e2e_tests)
  add_test(NAME windows_e2e_redirected
    COMMAND ${linux_e2e} --gtest_filter=${KELPIX_WINDOWS_E2E_FILTER})
  set_tests_properties(windows_e2e_redirected PROPERTIES
    ENVIRONMENT "${KELPIX_WINE_ENVIRONMENT};KELPIX_BINARY=$<TARGET_FILE:kelpix>;KELPIX_LAUNCHER=${KELPIX_WINE};KELPIX_ROOT_DRIVE=Z;KELPIX_INTERRUPTED_STATUS=58;KELPIX_DRIVE_K=${KELPIX_WINEPREFIX}-drive-k"
    FIXTURES_REQUIRED wine)
endif()
