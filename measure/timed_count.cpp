#include "measure/timed_count.hpp"

namespace ostrivane {

wide_counts recount(const test_buffer& buffer) { return recount(buffer.data(), buffer.end()); }

}  // namespace ostrivane
