#include "driver/program.hpp"

#include <omp.h>

#include <ios>
#include <new>
#include <optional>
#include <string>

#include "driver/run_plan.hpp"

namespace ostrivane {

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
        if (opts.file) {
            // Read before the banner, so that a file that gives no data runs nothing.
            std::optional<file_source> source;
            try {
                source.emplace(*opts.file, file_bytes_used(default_sizes));
            } catch (const data_file_error& e) {
                const std::string what =
                    *opts.file == standard_input_path ? "standard input" : "\"" + printable(*opts.file) + "\"";
                err << "ostrivane: cannot use " << what << " as data: " << e.what() << std::endl;
                return 2;
            }
            write_report(out, opts, omp_get_max_threads(), default_sizes, *source);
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
