# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which the C++
# standard library's threads need). The programs are linked statically, so they need no DLL
# beyond Windows' own, and the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELVAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELVAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELVAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests start the test programs through Wine. The caller chooses the
# prefix (WINEPREFIX) and keeps a wineserver running; see scripts/build-windows.sh.
find_program(TRELVAR_WINE NAMES wine)
if(TRELVAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELVAR_WINE})
endif()
