# The browser build (emscripten): the libraries scripts/build-web-deps.sh built
# into AMBLE_WEB_PREFIX, and the header-only ones from their Debian packages,
# under the target names the desktop build finds them by.
if(NOT AMBLE_WEB_PREFIX)
  message(FATAL_ERROR "the browser build needs -DAMBLE_WEB_PREFIX=<prefix printed by scripts/build-web-deps.sh>")
endif()
set(AMBLE_WEB ON)
list(APPEND CMAKE_FIND_ROOT_PATH ${AMBLE_WEB_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${AMBLE_WEB_PREFIX})

# Threads are web workers sharing the module's memory; every object needs
# atomics, so the whole build takes -pthread.
add_compile_options(-pthread)
# Coroutines hand over to each other by tail calls; the game's errors are
# exceptions (WebAssembly's own).
add_compile_options(-mtail-call -fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# What the browser build's C++ library lacks (web/compat).
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/web/compat)
# The compatibility coroutine header is the point: clang need not say so.
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-pthread)

# Header-only packages: only their own folders of /usr/include, never the
# host's C library headers.
set(web_headers ${CMAKE_BINARY_DIR}/web-headers)
file(MAKE_DIRECTORY ${web_headers})
foreach(dir glm nlohmann stb CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${web_headers}/${dir} SYMBOLIC)
endforeach()

function(amble_web_interface target)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBS;DEFINES;LINK_OPTIONS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${ARG_INCLUDES})
  target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  target_compile_definitions(${target} INTERFACE ${ARG_DEFINES})
  target_link_options(${target} INTERFACE ${ARG_LINK_OPTIONS})
endfunction()

amble_web_interface(glm::glm INCLUDES ${web_headers} DEFINES GLM_FORCE_SILENT_WARNINGS)
amble_web_interface(nlohmann_json::nlohmann_json INCLUDES ${web_headers})
amble_web_interface(CLI11::CLI11 INCLUDES ${web_headers})
add_library(amble_web_support STATIC ${PROJECT_SOURCE_DIR}/web/support.c)
target_include_directories(amble_web_support SYSTEM PRIVATE ${web_headers}/stb)
target_compile_options(amble_web_support PRIVATE -w)
amble_web_interface(PkgConfig::STB INCLUDES ${web_headers}/stb LIBS amble_web_support)
amble_web_interface(PkgConfig::EPOXY INCLUDES ${PROJECT_SOURCE_DIR}/web/include LINK_OPTIONS -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2)
amble_web_interface(SDL2::SDL2 INCLUDES ${AMBLE_WEB_PREFIX}/include ${AMBLE_WEB_PREFIX}/include/SDL2
  LIBS ${AMBLE_WEB_PREFIX}/lib/libSDL2.a)
amble_web_interface(SQLite::SQLite3 INCLUDES ${AMBLE_WEB_PREFIX}/include LIBS ${AMBLE_WEB_PREFIX}/lib/libsqlite3.a)
amble_web_interface(PkgConfig::BULLET INCLUDES ${AMBLE_WEB_PREFIX}/include/bullet
  LIBS ${AMBLE_WEB_PREFIX}/lib/libBulletDynamics.a ${AMBLE_WEB_PREFIX}/lib/libBulletCollision.a ${AMBLE_WEB_PREFIX}/lib/libLinearMath.a)
amble_web_interface(PkgConfig::IMGUI INCLUDES ${AMBLE_WEB_PREFIX}/include/imgui LIBS ${AMBLE_WEB_PREFIX}/lib/libimgui.a)
set(IMGUI_INCLUDEDIR ${AMBLE_WEB_PREFIX}/include/imgui)
# The jobs run inline: no task scheduler in the browser build.
add_library(TBB::tbb INTERFACE IMPORTED GLOBAL)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
set(glm_FOUND ON)
set(SQLite3_FOUND ON)
set(TBB_FOUND ON)
set(nlohmann_json_FOUND ON)
set(Threads_FOUND ON)
set(SDL2_FOUND ON)
set(CLI11_FOUND ON)
