#pragma once
// A report that cannot be written ends the run, instead of finishing a
// report nobody gets.

#include <ios>
#include <ostream>

namespace ostrivane {

// Makes a failed write throw std::ios_base::failure for one scope; restores
// the stream's mask after it, so that the flush at exit cannot throw from a
// static destructor.
class throw_on_failed_write {
public:
    explicit throw_on_failed_write(std::ostream& out) : out_(out), saved_(out.exceptions()) {
        out_.exceptions(std::ios::badbit | std::ios::failbit);
    }
    ~throw_on_failed_write() { out_.exceptions(saved_); }
    throw_on_failed_write(const throw_on_failed_write&) = delete;
    throw_on_failed_write& operator=(const throw_on_failed_write&) = delete;

private:
    std::ostream& out_;
    std::ios::iostate saved_;
};

}  // namespace ostrivane
