cmake_policy(VERSION 3.25)
# cmake -P script: installs BUILD_DIR with the simulator driver into WORK_DIR/prefix and the
# stand-ins into WORK_DIR/host, checks the installed headers and that the installed tool runs from
# the prefix (RUNPATHs relative to the binaries, none into the build tree), builds the consumer and README's
# example (EXAMPLE) through find_package and through pkg-config and runs them (through EMULATOR
# when set); the example's lines must be the values the tool (TOOL, when given) reads.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(host ${WORK_DIR}/host)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${host} --component host-platform)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component sim-driver)

file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/*.h)
foreach(h ${headers})
  if(NOT h MATCHES "^include/tarnstats/" AND NOT h STREQUAL "include/tarnstats-sim/Driver.h")
    message(FATAL_ERROR "installed header outside include/tarnstats: ${h}")
  endif()
endforeach()
if(NOT "include/tarnstats/KELStats.h" IN_LIST headers OR "include/tarnstats/KELStatsImpl.h" IN_LIST headers)
  message(FATAL_ERROR "installed headers are not the public ones: ${headers}")
endif()
if(NOT "include/tarnstats-sim/Driver.h" IN_LIST headers)
  message(FATAL_ERROR "the simulator driver's header is not installed: ${headers}")
endif()
file(GLOB_RECURSE hostlibs ${host}/*/libplinth.so)
get_filename_component(hostlibdir "${hostlibs}" DIRECTORY)
file(GLOB_RECURSE libtarnstats ${prefix}/*/libtarnstats.so)
get_filename_component(libdir "${libtarnstats}" DIRECTORY)
# Installed binaries point nowhere but next to themselves: the tool runs from the prefix with
# only the host's libraries on the loader's path.
file(GLOB_RECURSE binaries ${prefix}/bin/* ${prefix}/*.so.*)
foreach(binary ${binaries})
  file(READ_ELF ${binary} RUNPATH runpath RPATH rpath)
  if(NOT "${runpath}${rpath}" MATCHES "^(\\$ORIGIN[^:]*)?$")
    message(FATAL_ERROR "${binary} searches its libraries in ${runpath}${rpath}")
  endif()
endforeach()
set(ENV{LD_LIBRARY_PATH} "${hostlibdir}")
run(${EMULATOR} ${prefix}/bin/tarnstats --version)

# The host's libraries are found where a host keeps them: in the loader's search path.
set(ENV{LD_LIBRARY_PATH} "${hostlibdir}:${libdir}")

# The values the tool reads for README's request, one "GROUP DISK VALUE" line each.
set(expected "")
if(TOOL)
  run(${TOOL} get --json 7 2001 *)
  string(JSON count LENGTH "${run_output}" requests 0 values)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON group GET "${run_output}" requests 0 values ${i} instances world_group_id)
    string(JSON disk GET "${run_output}" requests 0 values ${i} instances device_name)
    string(JSON value GET "${run_output}" requests 0 values ${i} value)
    string(APPEND expected "${group} ${disk} ${value}\n")
  endforeach()
endif()
function(check_example program)
  run(${EMULATOR} ${program})
  if(run_output STREQUAL "" OR (TOOL AND NOT run_output STREQUAL expected))
    message(FATAL_ERROR "${program} printed\n${run_output}\nthe tool reads\n${expected}")
  endif()
endfunction()

# Through find_package.
foreach(what consumer example)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/${what} -B ${WORK_DIR}/build-${what} "-DCMAKE_PREFIX_PATH=${prefix}\;${host}"
      -DEXAMPLE=${EXAMPLE} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build-${what})
endforeach()
run(${EMULATOR} ${WORK_DIR}/build-consumer/consumer)
check_example(${WORK_DIR}/build-example/example)

# Through pkg-config. The host's own include and library folders are in a host's default
# paths: given here.
file(GLOB_RECURSE pcfile ${prefix}/*/tarnstats.pc)
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(${PKG_CONFIG} --cflags --libs tarnstats)
string(STRIP "${run_output}" pcflags)
string(REGEX MATCH "-I([^ ]+)" _ "${pcflags}")
get_filename_component(pcinclude "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(realprefix "${prefix}" REALPATH)
if(NOT pcinclude STREQUAL "${realprefix}/include")
  message(FATAL_ERROR "pkg-config does not point into the install prefix ${prefix}: ${pcflags}")
endif()
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS} ${pcflags}")
run(${CXX} -std=c++17 ${SOURCE_DIR}/consumer/consumer.cpp -I${host}/include -L${hostlibdir} ${flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-pc)
run(${EMULATOR} ${WORK_DIR}/consumer-pc)
run(${PKG_CONFIG} --cflags --libs tarnstats-sim)
string(STRIP "${run_output}" simflags)
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS} ${simflags}")
run(${CXX} -std=c++17 ${EXAMPLE} -I${host}/include -L${hostlibdir} ${flags} -o ${WORK_DIR}/example-pc)
check_example(${WORK_DIR}/example-pc)
