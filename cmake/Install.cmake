# Installation, in the components Debian's packages split it into (cmake/Package.cmake):
#   runtime      the library (libtarnstats1)
#   development  its public headers (the stats interface, the records, the kernel record formats,
#                the exported catalogue and schema tables), a CMake package (tarnstats::tarnstats)
#                and a pkg-config file, both relocatable (libtarnstats-dev)
#   tool         the tarnstats program with its manual page, completion and service (app/, packaging/)
#   sim-driver   the simulator driver (sim/CMakeLists.txt), on request only
#   host-platform the bundled stand-ins of the host libraries (platform/CMakeLists.txt), on request only
# The host libraries are the host's: the package finds them.
include(CMakePackageConfigHelpers)

install(DIRECTORY include/tarnstats DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/include/tarnstats/SysinfoSchemaTables.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnstats COMPONENT development)
install(TARGETS tarnstats EXPORT tarnstatsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
tarnstats_install_drop_runpath(${CMAKE_INSTALL_LIBDIR}/$<TARGET_SONAME_FILE_NAME:tarnstats> runtime)
install(EXPORT tarnstatsTargets NAMESPACE tarnstats:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats
        COMPONENT development)
configure_package_config_file(cmake/tarnstatsConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tarnstatsConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnstats COMPONENT development)

# The .pc file finds its prefix from where it lies (pkg-config's ${pcfiledir}).
file(RELATIVE_PATH TARNSTATS_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TARNSTATS_PC_TO_PREFIX "${TARNSTATS_PC_TO_PREFIX}")
configure_file(cmake/tarnstats.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstats.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstats.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
if(TARGET tarnstats_simdriver)
  configure_file(cmake/tarnstats-sim.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnstats-sim.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnstats-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT sim-driver EXCLUDE_FROM_ALL)
endif()

include(cmake/Package.cmake)
