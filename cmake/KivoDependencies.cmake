# The libraries the framework links, as imported targets. Used by the build and
# installed beside KivoConfig.cmake, so find_package(Kivo) finds the same ones.
# Inside find_package(Kivo) a missing dependency makes Kivo "not found"; in
# the build itself it is an error.
if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Kivo")
  include(CMakeFindDependencyMacro)
  find_dependency(PkgConfig)
  find_dependency(Threads)
else()
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
endif()
foreach(dep
    "SDL2 sdl2" "PNG libpng" "ZLIB zlib" "FREETYPE freetype2" "FONTCONFIG fontconfig"
    "OPENMPT libopenmpt" "MPG123 libmpg123" "UNWIND libunwind")
  string(REPLACE " " ";" dep "${dep}")
  list(GET dep 0 prefix)
  list(GET dep 1 module)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  endif()
endforeach()
# The desktop's screen-saver state and idle time under X11: optional for the
# build, and needed again by users of a Kivo that was built with it.
if(NOT TARGET PkgConfig::XSS)
  if(KIVO_NEEDS_XSS)
    pkg_check_modules(XSS REQUIRED IMPORTED_TARGET xscrnsaver x11)
  else()
    pkg_check_modules(XSS QUIET IMPORTED_TARGET xscrnsaver x11)
  endif()
endif()
# libjpeg and Tremor ship no pkg-config file on every distribution.
foreach(dep "jpeg jpeg" "tremor vorbisidec")
  string(REPLACE " " ";" dep "${dep}")
  list(GET dep 0 name)
  list(GET dep 1 lib)
  if(NOT TARGET Kivo::${name})
    find_library(KIVO_${name}_LIBRARY NAMES ${lib} REQUIRED)
    add_library(Kivo::${name} UNKNOWN IMPORTED)
    set_target_properties(Kivo::${name} PROPERTIES IMPORTED_LOCATION ${KIVO_${name}_LIBRARY})
  endif()
endforeach()
