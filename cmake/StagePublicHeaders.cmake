# Copies the public headers into OUT_DIR/kivo/..., with the framework's own
# includes ("app/X.h") written as <kivo/app/X.h>, the form a game uses.
# Run with -DSOURCE_DIR=... -DOUT_DIR=... -P StagePublicHeaders.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/KivoPublicHeaders.cmake)
set(dirs "app|widgets|graphics|fonts|resources|sound|platform|diagnostics|game")
foreach(header ${KIVO_PUBLIC_HEADERS})
  file(READ ${SOURCE_DIR}/${header} text)
  string(REGEX MATCHALL "#include \"(${dirs})/[^\"]+\"" includes "${text}")
  foreach(line ${includes})
    string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" target "${line}")
    list(FIND KIVO_PUBLIC_HEADERS ${target} index)
    if(index EQUAL -1)
      message(FATAL_ERROR "public header ${header} includes ${target}, which is not public")
    endif()
  endforeach()
  string(REGEX REPLACE "#include \"((${dirs})/[^\"]+)\"" "#include <kivo/\\1>" text "${text}")
  set(out ${OUT_DIR}/kivo/${header})
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  # Unchanged copies keep their time, so nothing that includes them rebuilds.
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
endforeach()

# A header taken off the list must not linger in the staged tree (and so be
# installed).
file(GLOB_RECURSE staged RELATIVE ${OUT_DIR}/kivo ${OUT_DIR}/kivo/*)
foreach(file ${staged})
  list(FIND KIVO_PUBLIC_HEADERS ${file} index)
  if(index EQUAL -1)
    file(REMOVE ${OUT_DIR}/kivo/${file})
  endif()
endforeach()
