# The web build's settings (included when CMake runs under emcmake).
#
# Threads: the program's message loop blocks, so main() runs on a worker
# (PROXY_TO_PTHREAD) and the page's own thread stays free for the page. The
# page must then be served cross-origin isolated (scripts/web.sh, README).
# Exceptions: emcc leaves them out unless asked; the engine catches
# bad_alloc and system_error.
set(VARN_WEB_FLAGS -pthread -fexceptions)

# The libraries built for the page (scripts/web-libs.sh): pkg-config and the
# find calls look there and nowhere else, whichever way CMake is run again.
set(VARN_WEB_PREFIX "" CACHE PATH "Where scripts/web-libs.sh put the page's libraries")
if(NOT VARN_WEB_PREFIX)
  message(FATAL_ERROR "The web build needs -DVARN_WEB_PREFIX=<the libraries' folder>; scripts/web.sh gives it")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${VARN_WEB_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH ${VARN_WEB_PREFIX})
set(VARN_GIF_INCLUDE_DIR ${VARN_WEB_PREFIX}/include CACHE PATH "")
set(VARN_GIF_LIBRARY ${VARN_WEB_PREFIX}/lib/libgif.a CACHE FILEPATH "")
add_compile_options(${VARN_WEB_FLAGS})
add_link_options(${VARN_WEB_FLAGS})
# Size over speed where nothing is measured to need speed.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(CMAKE_BUILD_TYPE Release)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# Nothing of the test suite is built for the page: its tests drive the page
# in a browser (device/backend/web/tests). The test targets are still
# declared, outside every build, so the folders' settings for them hold.
foreach(name gtest gmock gtest_main)
  add_library(GTest::${name} INTERFACE IMPORTED)
endforeach()
function(varn_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# varn_web_page(<program> <folder>): <program>.html, .js, .wasm and .data in
# ${VARN_WEB_DIR}: the page (<folder>/page.html, the program's shell), its
# scripts (the device's device/backend/web/page.js, then the program's
# <folder>/page.js), and the program folder's shipped files (strings,
# avatars, the two Tahoma faces) packed into the page's file system at /app.
set(VARN_WEB_DIR ${CMAKE_BINARY_DIR}/page)
set(VARN_WEB_FONTS /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf
    CACHE STRING "The two font files the page ships as Tahoma (regular, bold)")

# The page's link: main() on a worker, memory that grows with the brain, a
# few workers ready for the program's threads (the chat worker, the loader's
# and the saver's) so that none waits for the page to make one, the page's
# own scripts and its shell, the varn_web_* calls the page makes.
function(varn_web_page program folder)
  set(web ${PROJECT_SOURCE_DIR}/device/backend/web)
  list(GET VARN_WEB_FONTS 0 regular)
  list(GET VARN_WEB_FONTS 1 bold)
  set(files)
  foreach(pair IN ITEMS ${PROJECT_SOURCE_DIR}/data/strings@/app/strings
                        ${PROJECT_SOURCE_DIR}/data/avatar1.gif@/app/avatar1.gif
                        ${PROJECT_SOURCE_DIR}/data/avatar2.gif@/app/avatar2.gif
                        ${regular}@/app/fonts/tahoma.ttf ${bold}@/app/fonts/tahomabd.ttf)
    list(APPEND files "SHELL:--preload-file ${pair}")
  endforeach()
  target_link_options(${program} PRIVATE
    -sPROXY_TO_PTHREAD -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432 -sPTHREAD_POOL_SIZE=4
    -sEXIT_RUNTIME=0 -sENVIRONMENT=web,worker -sMINIFY_HTML=0 -lidbfs.js
    "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
    "-sEXPORTED_RUNTIME_METHODS=UTF8ToString"
    "SHELL:--pre-js ${web}/page.js" "SHELL:--pre-js ${folder}/page.js" "SHELL:--shell-file ${folder}/page.html"
    ${files})
  set_target_properties(${program} PROPERTIES SUFFIX .html RUNTIME_OUTPUT_DIRECTORY ${VARN_WEB_DIR}
                        LINK_DEPENDS "${web}/page.js;${folder}/page.js;${folder}/page.html")
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${VARN_WEB_DIR}/${program}.html ${VARN_WEB_DIR}/index.html
    VERBATIM)
endfunction()
