# find_package(ostrivane CONFIG): the targets ostrivane::histogram (the shared
# library, which brings its own OpenMP runtime) and ostrivane::histogram_static
# (the archive, which links the OpenMP runtime and the C++ library into the
# program: link it from a project with CXX among its languages).
include(CMakeFindDependencyMacro)
find_dependency(OpenMP)
include(${CMAKE_CURRENT_LIST_DIR}/ostrivane-targets.cmake)
