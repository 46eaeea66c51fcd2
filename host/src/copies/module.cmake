velm_module(copies
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copy_store.cpp
  LIBS velm::platform_files)
