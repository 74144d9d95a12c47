# Installation: the library, the public headers, the CMake package (quorvConfig.cmake with
# its version file, target quorv::quorv) and the pkg-config file quorv.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorv CACHE STRING
    "Where the CMake package of quorv is installed, relative to the prefix")

target_include_directories(quorv PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS quorv EXPORT quorvTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quorv
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT quorvTargets NAMESPACE quorv:: DESTINATION ${QUORV_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorvConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quorvConfig.cmake
                              INSTALL_DESTINATION ${QUORV_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the API: 0.2 accepts any 0.2.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorvConfig.cmake ${PROJECT_BINARY_DIR}/quorvConfigVersion.cmake
        DESTINATION ${QUORV_INSTALL_CMAKEDIR})

# quorv.pc: absolute paths from the prefix given at configure time, or relative to the file's
# own place when the install directories are relative (the usual case).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quorv_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(quorv_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(quorv_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(quorv_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A program linked against a shared install finds the library at run time through its run
# path, wherever the prefix is.
set(quorv_pc_libs "-L\${libdir} -lquorv")
if(quorv_type STREQUAL "SHARED_LIBRARY")
  set(quorv_pc_cflags "-DQUORV_SHARED")
  if(NOT WIN32)
    set(quorv_pc_libs "-L\${libdir} -Wl,-rpath,\${libdir} -lquorv")
  endif()
else()
  set(quorv_pc_cflags "")
endif()
file(RELATIVE_PATH quorv_pc_up "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" quorv_pc_up "${quorv_pc_up}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorv.pc.in ${PROJECT_BINARY_DIR}/quorv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
