# find_package(ostrivane CONFIG): the targets ostrivane::histogram (the shared
# library) and ostrivane::histogram_static (the archive). Both need only the C
# library and its threads: a C project links either.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/ostrivane-targets.cmake)
