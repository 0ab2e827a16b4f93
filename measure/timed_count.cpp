#include "measure/timed_count.hpp"

namespace ostrivane {

byte_histogram recount(const test_buffer& buffer) { return recount(buffer.data(), buffer.end()); }

}  // namespace ostrivane
