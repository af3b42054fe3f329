# Packages from a built tree: one Debian package per install component and a tarball of them all
# for hosts without dpkg, `cpack --config <build>/CPackConfig.cmake` (scripts/package.sh). The
# architecture is the build's (amd64, or i386 from the m32 preset); files are stripped.
#
#   libtarnstats1            runtime        Multi-Arch: same (a 32-bit copy installs beside); shlibs
#   libtarnstats-dev         development
#   tarnstats                tool           with the service and its user (packaging/postinst)
#   tarnstats-sim            sim-driver
#   tarnstats-host-platform  host-platform  the stand-ins of libplinth and libtarnctl: off-host only,
#                                           a host has its own (Multi-Arch: same)
# Dependencies on other packages come from the binaries (dpkg-shlibdeps); between these packages
# from the components' DEPENDS, at the same version.
set(TARNSTATS_DEB_NAMES runtime libtarnstats1 development libtarnstats-dev tool tarnstats
                        sim-driver tarnstats-sim host-platform tarnstats-host-platform)
set(CPACK_TARNSTATS_MULTIARCH_SAME libtarnstats1 tarnstats-host-platform)
set(CPACK_TARNSTATS_LDCONFIG_TRIGGER libtarnstats1 tarnstats-host-platform tarnstats-sim)

# cpack (and `make install`) takes the tree as built instead of building everything first: the
# packages need only the packaged targets (scripts/package.sh builds them), not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME tarnstats)
set(CPACK_PACKAGE_VENDOR "The tarnstats developers")
set(CPACK_PACKAGE_CONTACT "tarnstats developers <tarnstats-dev@users.noreply.github.com>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagePrefix.cmake)
# A build against a host's own libraries has no stand-ins and no simulator to package.
set(CPACK_COMPONENTS_ALL runtime development)
set(_tarnstats_runtime_depends "")
foreach(part tool:tarnstats_tool sim-driver:tarnstats_simdriver host-platform:tarnctl)
  string(REPLACE ":" ";" part ${part})
  list(GET part 1 target)
  if(TARGET ${target} AND NOT (target STREQUAL "tarnctl" AND NOT TARNSTATS_BUNDLED_PLATFORM))
    list(GET part 0 component)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()
if("host-platform" IN_LIST CPACK_COMPONENTS_ALL)
  set(_tarnstats_runtime_depends DEPENDS host-platform)
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
set(CPACK_SYSTEM_NAME Linux-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Where dpkg-shlibdeps finds this build's own libraries (no package of the machine holds them).
if(TARNSTATS_BUNDLED_PLATFORM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform)
else()
  get_filename_component(_tarnstats_plinth_dir ${PLINTH_LIBRARY} DIRECTORY)
  get_filename_component(_tarnstats_tarnctl_dir ${TARNCTL_LIBRARY} DIRECTORY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${_tarnstats_plinth_dir} ${_tarnstats_tarnctl_dir})
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebControl.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SIM-DRIVER_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_HOST-PLATFORM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/postrm ${PROJECT_SOURCE_DIR}/packaging/conffiles)

# Every package's own doc folder: its copyright and Debian changelog (gzip -9n, so that the two
# architectures' copies of a Multi-Arch: same package are the same file), and lintian's overrides,
# each with its reason, where a package has any (packaging/<name>.lintian-overrides).
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set(_tarnstats_names ${TARNSTATS_DEB_NAMES})
while(_tarnstats_names)
  list(POP_FRONT _tarnstats_names component name)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
  set(exclude "")
  if(component MATCHES "sim-driver|host-platform")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component} ${exclude})
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${name}.lintian-overrides)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${name}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME ${name} COMPONENT ${component} ${exclude})
  endif()
endwhile()

# Each package's description: its synopsis, then what it holds (lines of at most 79 columns).
set(CPACK_DEBIAN_HOST-PLATFORM_DESCRIPTION "stand-ins of the host libraries for tarnstats, off-host
The host libraries libplinth and libtarnctl, backed by an in-memory sysinfo
tree, so that libtarnstats, the tarnstats tool and programs built on them run
off-host. A hypervisor host has its own copies and needs no such package.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "capacity and contention stats of a hypervisor host
libtarnstats tells a hypervisor host's management agent which capacity and
contention stats the host can report (disk, storage, network, CPU, memory,
power) and reads their current values from the kernel's sysinfo tree.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "capacity and contention stats of a hypervisor host (development)
The public headers of libtarnstats, its CMake package (find_package(tarnstats),
target tarnstats::tarnstats) and its pkg-config file (tarnstats).")
set(CPACK_DEBIAN_SIM-DRIVER_DESCRIPTION "simulated hypervisor hosts for libtarnstats
libtarnstats-sim loads a simulated host (the sample host, a generated one or a
host file) into the stand-in kernel control library, so that programs built
on libtarnstats run off-host; with its header, the CMake target tarnstats::sim
(find_package(tarnstats COMPONENTS sim)) and the pkg-config file tarnstats-sim.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool and Prometheus exporter of a hypervisor host's stats
tarnstats lists, reads, watches and shows the capacity and contention stats of
a hypervisor host and the kernel's sysinfo schema; tarnstats serve exports
them to Prometheus. A systemd unit runs the exporter as the user tarnstats.")

include(CPack)
cpack_add_component(host-platform)
cpack_add_component(runtime ${_tarnstats_runtime_depends})
cpack_add_component(development DEPENDS runtime)
cpack_add_component(sim-driver DEPENDS runtime)
cpack_add_component(tool DEPENDS runtime)
