# The desktop platform: the only area that touches GTK, WebKitGTK and POSIX.
pkg_check_modules(VELM_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
velm_module(platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_gtk.cpp ${CMAKE_CURRENT_LIST_DIR}/downloads_gtk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/profile_claim_gtk.cpp
  LIBS velm::platform_downloads Threads::Threads
  PRIVATE_LIBS PkgConfig::VELM_WEBKIT)

# Download names and the final move of a download (no GTK), apart so they test without a display.
velm_module(platform_downloads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_names.cpp ${CMAKE_CURRENT_LIST_DIR}/download_files_posix.cpp)

# File-system checks (POSIX only, no GTK), for the copy and assistance areas and their tests.
velm_module(platform_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_posix.cpp ${CMAKE_CURRENT_LIST_DIR}/copy_files_posix.cpp)

# Child processes, pipes and the secure random source (POSIX only, no GTK), for the assistance area.
velm_module(platform_process SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_posix.cpp LIBS Threads::Threads)
