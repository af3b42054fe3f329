cmake_policy(VERSION 3.25)
# cmake -P script: installs BUILD_DIR into WORK_DIR/prefix and the stand-ins into WORK_DIR/host,
# checks the installed headers, builds the consumer through find_package and through pkg-config
# and runs both (through EMULATOR when set).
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

file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/*.h)
foreach(h ${headers})
  if(NOT h MATCHES "^include/tarnstats/")
    message(FATAL_ERROR "installed header outside include/tarnstats: ${h}")
  endif()
endforeach()
if(NOT "include/tarnstats/KELStats.h" IN_LIST headers OR "include/tarnstats/KELStatsImpl.h" IN_LIST headers)
  message(FATAL_ERROR "installed headers are not the public ones: ${headers}")
endif()
file(GLOB_RECURSE hostlibs ${host}/*/libplinth.so)
get_filename_component(hostlibdir "${hostlibs}" DIRECTORY)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build "-DCMAKE_PREFIX_PATH=${prefix}\;${host}"
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The host's libraries are found where a host keeps them: in the loader's search path.
set(ENV{LD_LIBRARY_PATH} ${hostlibdir})
run(${EMULATOR} ${WORK_DIR}/build/consumer)

# The host's own include and library folders are in a host's default paths: given here.
file(GLOB_RECURSE pcfile ${prefix}/*/tarnstats.pc)
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --cflags --libs tarnstats)
string(STRIP "${run_output}" pcflags)
string(REGEX MATCH "-I([^ ]+)" _ "${pcflags}")
get_filename_component(pcinclude "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(realprefix "${prefix}" REALPATH)
if(NOT pcinclude STREQUAL "${realprefix}/include")
  message(FATAL_ERROR "pkg-config does not point into the install prefix ${prefix}: ${pcflags}")
endif()
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS} ${pcflags}")
file(GLOB_RECURSE libtarnstats ${prefix}/*/libtarnstats.so)
get_filename_component(libdir "${libtarnstats}" DIRECTORY)
run(${CXX} -std=c++17 ${SOURCE_DIR}/consumer.cpp -I${host}/include -L${hostlibdir} ${flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-pc)
run(${EMULATOR} ${WORK_DIR}/consumer-pc)
