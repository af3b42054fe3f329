# Installation: the library, its public headers (the stats interface, the records, the kernel
# record formats, the exported catalogue and schema tables), a CMake package (tarnstats::tarnstats)
# and a pkg-config file, both relocatable. The host libraries are the host's: the package finds
# them, and the bundled stand-ins are installed only on request (platform/CMakeLists.txt).
include(CMakePackageConfigHelpers)

install(DIRECTORY include/tarnstats DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/include/tarnstats/SysinfoSchemaTables.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnstats)
install(TARGETS tarnstats EXPORT tarnstatsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tarnstatsTargets NAMESPACE tarnstats:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats)
configure_package_config_file(cmake/tarnstatsConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats)

# The .pc file finds its prefix from where it lies (pkg-config's ${pcfiledir}).
file(RELATIVE_PATH TARNSTATS_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TARNSTATS_PC_TO_PREFIX "${TARNSTATS_PC_TO_PREFIX}")
configure_file(cmake/tarnstats.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstats.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstats.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET tarnstats_simdriver)
  configure_file(cmake/tarnstats-sim.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstats-sim.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstats-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT sim-driver EXCLUDE_FROM_ALL)
endif()
