cmake_policy(VERSION 3.25)
# CPack post-build script: what CPack's Debian generator cannot write into a package's control
# area. Packages named in CPACK_TARNSTATS_MULTIARCH_SAME get "Multi-Arch: same", so that their
# copies for two architectures install side by side; those in CPACK_TARNSTATS_LDCONFIG_TRIGGER
# have the ldconfig calls CPack writes as postinst and postrm replaced by dpkg's ldconfig trigger,
# as Debian does it now. Each such .deb is unpacked and built again; its files and their owners
# stay as CPack made them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${deb} Package OUTPUT_VARIABLE name
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT name IN_LIST CPACK_TARNSTATS_MULTIARCH_SAME AND NOT name IN_LIST CPACK_TARNSTATS_LDCONFIG_TRIGGER)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(name IN_LIST CPACK_TARNSTATS_MULTIARCH_SAME)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  if(name IN_LIST CPACK_TARNSTATS_LDCONFIG_TRIGGER)
    foreach(script postinst postrm)
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
        message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endforeach()
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
