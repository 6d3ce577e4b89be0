# Installs the built library into a scratch prefix, then builds and runs a program that knows the
# library only through its installed package files:
#   KIND find_package  a CMake project asking for the library's major.minor version; requests
#                      for the next and the previous minor version must be refused (a minor
#                      release of a 0.x library may change its interface)
#   KIND pkg-config    one compiler call with the flags of `pkg-config --cflags --libs vobx`
include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(prefix ${WORK_DIR}/prefix)
run_step(install ${CMAKE_COMMAND} --install ${VOBX_BUILD_DIR} --prefix ${prefix})
string(REGEX MATCHALL "[0-9]+" parts ${VOBX_VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)

if(KIND STREQUAL "find_package")
    set(configure ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -G Ninja
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
        "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}")
    run_step(configure ${configure} -B ${WORK_DIR}/build -DVOBX_REQUEST=${major}.${minor})
    run_step(build ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
    set(program ${WORK_DIR}/build/consumer)

    math(EXPR next "${minor} + 1")
    set(refused ${major}.${next})
    if(minor GREATER 0)
        math(EXPR previous "${minor} - 1")
        list(APPEND refused ${major}.${previous})
    endif()
    foreach(request IN LISTS refused)
        execute_process(COMMAND ${configure} -B ${WORK_DIR}/refused-${request}
            -DVOBX_REQUEST=${request} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT rc OR NOT out MATCHES "considered but not accepted")
            message(FATAL_ERROR "a request for version ${request} was not refused:\n${out}")
        endif()
    endforeach()
elseif(KIND STREQUAL "pkg-config")
    # Only the installed tree, not the system's package files.
    set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
    run_step(modversion ${PKG_CONFIG} --modversion vobx)
    if(NOT output STREQUAL VOBX_VERSION)
        message(FATAL_ERROR "pkg-config reports version '${output}', not ${VOBX_VERSION}")
    endif()
    run_step(flags ${PKG_CONFIG} --cflags --libs vobx)
    separate_arguments(flags UNIX_COMMAND "${output}")
    separate_arguments(cxx_flags UNIX_COMMAND "${CONSUMER_CXX_FLAGS}")
    file(MAKE_DIRECTORY ${WORK_DIR}/build)
    set(program ${WORK_DIR}/build/consumer)
    run_step(build ${CXX} -std=c++20 ${cxx_flags} ${CONSUMER_SOURCE_DIR}/main.cpp ${flags}
        -o ${program})
else()
    message(FATAL_ERROR "unknown KIND '${KIND}'")
endif()
run_step(consumer ${program})
