# The browser build (Emscripten): how Kivo and a game on it are compiled and
# linked for a web page. Included by the build when EMSCRIPTEN is set.
#
# Every unit runs with shared memory (the loading, cursor and mixer threads
# are Web Workers); the main loop sleeps by handing control back to the
# browser (Asyncify), so nested loops such as a modal dialog's keep working.
set(KIVO_WEB_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/web)
get_filename_component(KIVO_WEB_DIR ${KIVO_WEB_DIR} ABSOLUTE)
find_file(KIVO_WEB_FONT DejaVuSans.ttf
  PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KIVO_WEB_FONT)
  message(FATAL_ERROR "The page's font DejaVuSans.ttf was not found in /usr/share/fonts/truetype/dejavu "
    "(Debian's fonts-dejavu-core; script/setup installs it)")
endif()
# C++ exceptions are caught (a resource that fails to load is reported
# through one); Emscripten leaves them uncaught unless asked.
target_compile_options(kivo PUBLIC -pthread -fexceptions)
# Emscripten puts its own SDL 1 headers on the system include path; SDL 2's
# folder must come before them, so it is not made a system folder.
set_target_properties(kivo PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)
target_link_options(kivo INTERFACE
  -pthread
  -fexceptions
  # The loading, cursor, mixer and GPU-probe threads, and one to spare:
  # workers are made before main starts, since a new one needs the page's
  # thread to return first.
  -sPTHREAD_POOL_SIZE=6
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=131072
  -sINITIAL_MEMORY=134217728
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web,worker
  -sFORCE_FILESYSTEM=1
  -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS
  # What SDL's audio back end calls from its page script (the names start
  # with a dollar sign, which no build tool passes through unharmed).
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${KIVO_WEB_DIR}/library_funcs.json"
  # This emcc's HTML minifier fails; the page is small anyway.
  -sMINIFY_HTML=0
  "SHELL:--pre-js ${KIVO_WEB_DIR}/pre.js"
  "SHELL:--preload-file ${KIVO_WEB_FONT}@/kivo-fonts/DejaVuSans.ttf")
set_property(TARGET kivo APPEND PROPERTY INTERFACE_LINK_DEPENDS ${KIVO_WEB_DIR}/pre.js)

# kivo_web_game(target data_folder): the game becomes a page (target.html,
# .js, .wasm and .data); the data folder is packed into target.data and
# appears beside the program, as on the desktop.
function(kivo_web_game target data)
  set_target_properties(${target} PROPERTIES SUFFIX ".html"
    LINK_DEPENDS "${KIVO_WEB_DIR}/shell.html")
  target_link_options(${target} PRIVATE
    "SHELL:--shell-file ${KIVO_WEB_DIR}/shell.html"
    "SHELL:--preload-file ${data}@/kivo"
    "SHELL:--exclude-file *cached_*")
endfunction()
