# find_package(ostrivane CONFIG): the target ostrivane::histogram, the shared
# library with its headers. It brings its own OpenMP runtime.
include(${CMAKE_CURRENT_LIST_DIR}/ostrivane-targets.cmake)
