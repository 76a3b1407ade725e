# The web page's build: the program alone, compiled with emscripten (emcmake) onto the web
# backend, against SDL2 and libxmp built for the web from Debian's sources (web/build-deps.sh).
# Everything the disk carries comes from the native build: the page fetches a disk's archive at
# run time, and the VGA font is the one the native build baked. `./build.sh web` runs it all.
#
#   emcmake cmake -S . -B build-web -DKELVADRA_VGA_FONT_INC=build/generated/vga_font.inc
#                 (with PKG_CONFIG_LIBDIR and CMAKE_FIND_ROOT_PATH on the libraries' prefix)
set(KELVADRA_VGA_FONT_INC "" CACHE FILEPATH "vga_font.inc as a native build baked it")
if(NOT EXISTS "${KELVADRA_VGA_FONT_INC}")
  message(FATAL_ERROR "The web build takes the VGA font from a native build: "
                      "-DKELVADRA_VGA_FONT_INC=build/generated/vga_font.inc")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XMP REQUIRED IMPORTED_TARGET libxmp)
# emscripten's own SDL 1 headers sit in its sysroot; only the SDL2 built for the page will do.
if(NOT SDL2_INCLUDE_DIRS MATCHES "SDL2")
  message(FATAL_ERROR "No SDL2 for the web: set PKG_CONFIG_LIBDIR to its prefix's lib/pkgconfig")
endif()

add_library(platform_api INTERFACE)
target_link_libraries(platform_api INTERFACE source_root)

get_filename_component(font_dir "${KELVADRA_VGA_FONT_INC}" DIRECTORY)
add_library(vga_font OBJECT platform/model/font.cpp)
target_include_directories(vga_font PRIVATE ${font_dir})
target_link_libraries(vga_font PUBLIC platform_api)

# The words for libxmp's failures, which the sound system says (tools/). libxmp's header includes
# emscripten.h inside its own extern "C" when built for the web: the C++ declarations in it must
# come first.
add_library(tools_xmp STATIC tools/xmp_reason.cpp)
target_compile_options(tools_xmp PRIVATE "SHELL:-include emscripten.h")
target_link_libraries(tools_xmp PUBLIC source_root PkgConfig::XMP)

add_subdirectory(platform/web)
add_subdirectory(program)
