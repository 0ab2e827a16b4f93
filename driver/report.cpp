#include "driver/report.hpp"

#include <omp.h>

#include <ios>
#include <new>

namespace ostrivane {

void write_banner(std::ostream& out, const options& opts, int max_threads) {
    // Data other than the uniform default is named, so that two reports
    // cannot be mistaken for each other.
    const bool named_shape = opts.shape != data_shape::uniform;
    if (opts.terse) {
        out << max_threads << ' ' << rounds;
        if (named_shape) out << ' ' << shape_name(opts.shape);
        out << std::endl;
    } else {
        // No end of line: every size block begins with a newline of its own.
        out << "Ostrivane, OpenMP max threads: " << max_threads << "\n rounds: " << rounds;
        if (named_shape) out << "\n data: " << shape_name(opts.shape);
    }
}

void write_size_header(std::ostream& out, const options& opts, std::uint64_t size) {
    if (opts.terse) {
        out << size << '\n';
    } else {
        out << "\n string size: " << static_cast<double>(size) / (1 << 20) << "Mb\n";
    }
}

void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, data_shape shape,
                   int round, double seconds, bool verified) {
    // No label holds a comma, quote or line break, so no field needs quoting.
    const std::streamsize saved = out.precision(9);
    out << size << ',' << method << ',' << threads << ',' << shape_name(shape) << ',' << round << ',' << seconds << ','
        << (verified ? "true" : "false") << ',';
    if (seconds > 0) out << static_cast<double>(size) / seconds / static_cast<double>(std::uint64_t{1} << 30);
    out << csv_line_end;
    out.precision(saved);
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
        if (opts.csv) {
            write_csv_report(out, opts, omp_get_max_threads());
        } else {
            write_report(out, opts, omp_get_max_threads());
        }
        out.flush();
    } catch (const allocation_error& e) {
        err << "ostrivane: cannot allocate a buffer of " << e.bytes() << " bytes" << std::endl;
        return 1;
    } catch (const std::bad_alloc&) {
        // Smaller allocations than a buffer (thread pools, tables) can fail too.
        err << "ostrivane: out of memory" << std::endl;
        return 1;
    } catch (const std::ios_base::failure&) {
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    }
    return 0;
}

int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
    options opts;
    try {
        opts = parse_options(arguments);
    } catch (const option_error& e) {
        err << "ostrivane: " << e.what() << std::endl;
        return 2;
    }
    return run_program(opts, out, err);
}

}  // namespace ostrivane
