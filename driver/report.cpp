#include "driver/report.hpp"

#include <omp.h>

#include <ios>

namespace ostrivane {

void write_banner(std::ostream& out, const options& opts, int max_threads) {
    if (opts.terse) {
        out << max_threads << ' ' << rounds << std::endl;
    } else {
        // No end of line: every size block begins with a newline of its own.
        out << "Ostrivane, OpenMP max threads: " << max_threads << "\n rounds: " << rounds;
    }
}

void write_size_header(std::ostream& out, const options& opts, std::uint64_t size) {
    if (opts.terse) {
        out << size << '\n';
    } else {
        out << "\n string size: " << static_cast<double>(size) / (1 << 20) << "Mb\n";
    }
}

namespace {
// Makes a failed write throw for one scope; restores the stream's mask after it,
// so that the flush at exit cannot throw from a static destructor.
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
}  // namespace

int run_program(const options& opts, std::ostream& out, std::ostream& err) {
    try {
        // Stop at the first write that fails instead of finishing a report nobody gets.
        const throw_on_failed_write guard(out);
        write_report(out, opts, omp_get_max_threads());
        out.flush();
    } catch (const allocation_error& e) {
        err << "ostrivane: cannot allocate a buffer of " << e.bytes() << " bytes" << std::endl;
        return 1;
    } catch (const std::ios_base::failure&) {
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace ostrivane
