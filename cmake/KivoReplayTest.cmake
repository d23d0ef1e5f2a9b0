# kivo_add_replay_test(NAME demo.dmo [GAME target])
#
# Registers a ctest named NAME that replays a recorded demo headless, as fast
# as it can: `game -fastplay -verify -demofile=demo.dmo` with SDL's dummy
# drivers and folders of its own for settings and user files. The test fails
# when the game crashes (the crash report is printed), when the demo cannot
# be played (another product version, a damaged file), when the replayed state
# differs from a checksum the recording took (the update and both values are
# printed), or when the replay does not reach the demo's end.
#
# demo.dmo is taken relative to the current source folder. GAME is the game's
# executable target; it defaults to a target named like the project.
#
# Record with `game -record -checksum=N -demofile=bug.dmo` so the demo carries
# a checksum of the game's state every N updates; a demo without checksums
# still makes a test that the run replays to its end without a crash.
#
# This file is also the test's runner: ctest starts it with `cmake -P`.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- the runner ----
  foreach(var GAME DEMO WORK)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "KivoReplayTest.cmake needs -D${var}=...")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/data" "${WORK}/cache" "${WORK}/run")
  file(CHMOD "${WORK}/run" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(ENV{SDL_VIDEODRIVER} dummy)
  set(ENV{SDL_AUDIODRIVER} dummy)
  set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
  set(ENV{XDG_DATA_HOME} "${WORK}/data")
  set(ENV{XDG_CACHE_HOME} "${WORK}/cache")
  set(ENV{XDG_RUNTIME_DIR} "${WORK}/run")
  execute_process(COMMAND "${GAME}" -fastplay -verify "-demofile=${DEMO}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${err}")
  if(NOT rc STREQUAL "0")
    set(report "")
    string(REGEX MATCH "Crash report: ([^\r\n]*)" found "${err}")
    if(found AND EXISTS "${CMAKE_MATCH_1}")
      file(READ "${CMAKE_MATCH_1}" report)
    endif()
    message(FATAL_ERROR "Replay of ${DEMO} failed (exit status ${rc}).\n${report}")
  endif()
  # Exit status 0 without the closing line is not a finished replay (another
  # instance held the lock, or the run was ended early).
  if(NOT err MATCHES "Replay (verified|not verified): ")
    message(FATAL_ERROR "Replay of ${DEMO} ended without reaching the demo's end.")
  endif()
  return()
endif()

function(kivo_add_replay_test name demo)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "GAME" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kivo_add_replay_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(game "${ARG_GAME}")
  if(NOT game)
    set(game "${PROJECT_NAME}")
  endif()
  if(NOT TARGET "${game}")
    message(FATAL_ERROR "kivo_add_replay_test(${name}): no executable target '${game}'; name it with GAME")
  endif()
  get_filename_component(demo "${demo}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${demo}")
    message(FATAL_ERROR "kivo_add_replay_test(${name}): demo file ${demo} not found")
  endif()
  add_test(NAME "${name}"
    COMMAND "${CMAKE_COMMAND}" "-DGAME=$<TARGET_FILE:${game}>" "-DDEMO=${demo}"
            "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/replay_tests/${name}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  set_tests_properties("${name}" PROPERTIES TIMEOUT 300)
endfunction()
