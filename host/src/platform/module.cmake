# The desktop platform: the only area that touches GTK, WebKitGTK and POSIX.
pkg_check_modules(VELM_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
velm_module(platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_gtk.cpp
  LIBS PkgConfig::VELM_WEBKIT Threads::Threads)

# File-system checks (POSIX only, no GTK), for the copy and assistance areas and their tests.
velm_module(platform_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_posix.cpp)
