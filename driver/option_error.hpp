#pragma once
// The error of a switch the parser refuses (driver/options.hpp), and of the
// parts of a switch's value read elsewhere (driver/sizes.hpp).

#include <stdexcept>

namespace ostrivane {

// A data source's switch with a value it refuses, two with different values,
// or two sources' switches; a /threads:, /methods: or /sizes: list with a bad
// entry, or two different lists for one of them.
class option_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ostrivane
