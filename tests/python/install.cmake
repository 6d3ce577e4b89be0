# Installs the python3-vobx component into WORK_DIR and imports the package from there; the
# library's own component must bring no part of it.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)
run_step(install ${CMAKE_COMMAND} --install ${VOBX_BUILD_DIR} --prefix ${WORK_DIR}/python
    --component python3-vobx)
set(site ${WORK_DIR}/python/${INSTALL_DIR})
file(GLOB module ${site}/vobx/_vobx*.so)
if(NOT module OR NOT EXISTS ${site}/vobx/__init__.py)
    message(FATAL_ERROR "the package is not under ${site}/vobx")
endif()
run_step(import ${CMAKE_COMMAND} -E env PYTHONPATH=${site} ${PYTHON_ENVIRONMENT} ${PYTHON} -P -c
    "import os, vobx, numpy
assert os.path.dirname(vobx.__file__) == '${site}/vobx', vobx.__file__
assert vobx.demosaic(numpy.zeros((4, 4), numpy.uint8), 'RGGB').shape == (4, 4, 3)")
run_step(library ${CMAKE_COMMAND} --install ${VOBX_BUILD_DIR} --prefix ${WORK_DIR}/library
    --component vobx)
file(GLOB_RECURSE stray ${WORK_DIR}/library/*.py ${WORK_DIR}/library/*_vobx*)
if(stray)
    message(FATAL_ERROR "the library's component holds Python files: ${stray}")
endif()
