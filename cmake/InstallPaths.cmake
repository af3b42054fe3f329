# Where an install puts things, and how installed binaries find the project's libraries.
#
# Libraries go to lib/<multiarch triplet> where the compiler names one (Debian: x86_64-linux-gnu,
# i386-linux-gnu), so that a 64-bit and a 32-bit library install side by side under one prefix.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)

# Installed binaries find the project's libraries relative to themselves ($ORIGIN-based RUNPATH,
# set per target as INSTALL_RPATH), so that an install into any prefix runs where it lands. Under
# /usr the loader finds them by itself, and the RUNPATH is dropped when installing there
# (packages): FILE is the installed file relative to the prefix; the rest is passed to install().
function(tarnstats_install_drop_runpath file component)
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
endif()" COMPONENT ${component} ${ARGN})
endfunction()

# Files that belong under /etc whatever the prefix's own etc/ (the service's env file and its
# configuration): /etc when installing under /usr, <prefix>/etc elsewhere. Decided at install
# time, since a package installs the same build under /usr that a test installs under a scratch
# prefix.
function(tarnstats_install_sysconf component subdir)
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(_tarnstats_etc /etc)
else()
  set(_tarnstats_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
endif()
file(INSTALL DESTINATION \"\${_tarnstats_etc}/${subdir}\" TYPE FILE FILES ${ARGN})" COMPONENT ${component})
endfunction()
