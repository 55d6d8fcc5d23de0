# Installs the build tree into a scratch prefix, then configures, builds and
# runs a host project that uses find_package(astrada).
set(prefix "${WORK}/prefix")
set(host_build "${WORK}/host")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}" --component Unspecified
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}/host" -B "${host_build}" -G "${GENERATOR}"
                "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the host failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${host_build}" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the host failed: ${rc}")
endif()
execute_process(COMMAND "${host_build}/host" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the host failed: ${rc}")
endif()
