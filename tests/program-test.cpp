// Runs the real executable and checks what a user sees: the report's layout,
// the exit status, and the one-line errors of a run that cannot finish.
#include <gtest/gtest.h>

#include <omp.h>

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/options.hpp"
#include "driver/program.hpp"
#include "driver/whole_run.hpp"

namespace {

struct run_result {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// terminal: the pseudo-terminal standard error is on (err_on_terminal), so
// that err holds the two streams as one screen shows them.
enum class stdout_kind { file, dev_full, closed, closed_pipe, terminal };

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using environment = std::vector<std::pair<std::string, std::string>>;

struct run_setup {
    std::vector<std::string> arguments;
    environment variables{};
    stdout_kind out = stdout_kind::file;
    rlim_t address_space = RLIM_INFINITY;
    std::string input = "/dev/null";  // standard input; empty: closed
    bool err_on_terminal = false;     // standard error a pseudo-terminal, read back into err
    // The child on one CPU (see cpu_claim), with this process's team size:
    // the same teams and report, without a whole machine of threads fighting
    // over a few cache lines (the atomic rows on 2 threads far apart took
    // 209 s of a default run, on one CPU about a fifth of that).
    bool one_cpu = false;
    // Once the terminal shows this text, `stop_signal` is sent (`stop_count` times).
    std::string stop_when_shown{};
    int stop_signal = 0;
    int stop_count = 1;
    // Without a terminal: `stop_signal` is sent this long after the start.
    int stop_after_ms = 0;
    // Standard input a pipe whose writing end stays open, unwritten, until the run ends.
    bool input_left_open = false;
    // Without a terminal: a run still going this long after the start is killed (SIGKILL).
    int kill_after_ms = 0;
};

// Where the tests' files go: TMPDIR, else /tmp, and the tests' prefix.
std::string temp_prefix() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/ostrivane-test-";
}

std::string temp_path(const char* what) { return temp_prefix() + std::to_string(getpid()) + "-" + what; }

// One CPU of this process's set for a one-CPU run, held until destroyed: the
// one it runs on unless another test's one-CPU run holds it, else the first
// that none holds (each held by a lock on a file of its number). Two such
// runs that both took the CPU they started on often shared it, one CPU
// doing the work of two for minutes while the others had none left to do.
class cpu_claim {
public:
    cpu_claim() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int here = sched_getcpu();
        cpu_ = here;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        std::vector<int> candidates{here};
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed) && c != here) candidates.push_back(c);
        for (const int c : candidates) {
            // The same name in every test process.
            const std::string path = temp_prefix() + "cpu-" + std::to_string(c) + ".lock";
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                cpu_ = c;
                return;
            }
            close(fd);
        }
    }
    ~cpu_claim() {
        if (fd_ >= 0) close(fd_);
    }
    cpu_claim(const cpu_claim&) = delete;
    cpu_claim& operator=(const cpu_claim&) = delete;

    int cpu() const noexcept { return cpu_; }

private:
    int cpu_ = 0;
    int fd_ = -1;
};

// Waits, for at most `bound`, until the process `pid` has taken the signal
// `sig` sent to it: until it is no longer pending. A second signal of the
// kind sent before would merge with it. Polled a millisecond apart: the
// program may wait for a CPU for long on a busy machine.
bool wait_until_taken(pid_t pid, int sig, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status(status_path);
        std::uint64_t pending = 0;
        bool read = false;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
                pending |= std::stoull(line.substr(7), nullptr, 16);
                read = true;
            }
        if (!read || (pending & (std::uint64_t{1} << (sig - 1))) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

run_result run(const run_setup& setup) {
    const std::string out_path = temp_path("out"), err_path = temp_path("err");
    int pipe_fds[2] = {-1, -1};
    if (setup.out == stdout_kind::closed_pipe && pipe(pipe_fds) != 0) return {};
    int terminal = -1, terminal_side = -1;
    if (setup.err_on_terminal && openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0) return {};
    int input_fds[2] = {-1, -1};
    if (setup.input_left_open && pipe(input_fds) != 0) return {};
    const int team = omp_get_max_threads();
    std::optional<cpu_claim> claim;
    if (setup.one_cpu) claim.emplace();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setup.input_left_open || !setup.input.empty()) {
            const int in_fd = setup.input_left_open ? input_fds[0] : open(setup.input.c_str(), O_RDONLY);
            dup2(in_fd, STDIN_FILENO);
            close(in_fd);
        } else {
            close(STDIN_FILENO);
        }
        if (input_fds[1] >= 0) close(input_fds[1]);
        // Standard error first, so that a closed standard output stays closed.
        const int err_fd = setup.err_on_terminal ? terminal_side : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err_fd, STDERR_FILENO);
        close(err_fd);
        if (terminal >= 0) close(terminal);
        int out_fd = -1;
        switch (setup.out) {
            case stdout_kind::file: out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
            case stdout_kind::dev_full: out_fd = open("/dev/full", O_WRONLY); break;
            case stdout_kind::closed: break;
            case stdout_kind::terminal: out_fd = STDERR_FILENO; break;
            case stdout_kind::closed_pipe:
                close(pipe_fds[0]);  // no reader: every write meets a broken pipe
                out_fd = pipe_fds[1];
                break;
        }
        if (out_fd >= 0) {
            dup2(out_fd, STDOUT_FILENO);
            // Not left open on a number the program might take for another stream.
            if (out_fd != STDOUT_FILENO && out_fd != STDERR_FILENO) close(out_fd);
        } else {
            close(STDOUT_FILENO);
        }
        signal(SIGPIPE, SIG_DFL);
        if (setup.one_cpu) {
            setenv("OMP_NUM_THREADS", std::to_string(team).c_str(), 1);
            cpu_set_t here;
            CPU_ZERO(&here);
            CPU_SET(claim->cpu(), &here);
            sched_setaffinity(0, sizeof here, &here);
        }
        for (const auto& [name, value] : setup.variables) setenv(name.c_str(), value.c_str(), 1);
        if (setup.address_space != RLIM_INFINITY) {
            const rlimit limit{setup.address_space, setup.address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(OSTRIVANE_EXECUTABLE)};
        for (const std::string& a : setup.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OSTRIVANE_EXECUTABLE, argv.data());
        _exit(127);
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    if (input_fds[0] >= 0) close(input_fds[0]);
    run_result r;
    std::string from_terminal;
    if (setup.stop_after_ms > 0) {
        usleep(static_cast<useconds_t>(setup.stop_after_ms) * 1000);
        kill(pid, setup.stop_signal);
    }
    if (terminal >= 0) {
        // Read while the program runs, so that it never waits on a full terminal.
        close(terminal_side);
        char chunk[4096];
        bool stopped = setup.stop_when_shown.empty();
        for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) {
            from_terminal.append(chunk, static_cast<std::size_t>(n));
            if (!stopped && from_terminal.find(setup.stop_when_shown) != std::string::npos) {
                for (int i = 0; i < setup.stop_count; ++i) {
                    if (i > 0) wait_until_taken(pid, setup.stop_signal);
                    kill(pid, setup.stop_signal);
                }
                stopped = true;
            }
        }
        close(terminal);
    }
    int status = 0;
    if (setup.kill_after_ms > 0) {
        // Polled: a run that hangs fails its test instead of the suite's time limit.
        for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 20) {
            if (waited >= setup.kill_after_ms) kill(pid, SIGKILL);
            usleep(20'000);
        }
    } else {
        waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (input_fds[1] >= 0) close(input_fds[1]);
    if (setup.out == stdout_kind::file) r.out = slurp(out_path);
    r.err = setup.err_on_terminal ? from_terminal : slurp(err_path);
    // Beside the other tests the machine is busy, and a run says so in a line
    // of its own at the end, as it says that rows counted on a shared core;
    // the tests look at everything else.
    for (const std::string warning : {"ostrivane: other processes kept ", "ostrivane: 1 row counted on a shared core",
                                      "ostrivane: [0-9]+ rows counted on a shared core"}) {
        std::smatch m;
        if (!std::regex_search(r.err, m, std::regex(warning))) continue;
        const std::size_t at = static_cast<std::size_t>(m.position(0));
        const std::size_t end = r.err.find('\n', at);
        r.err.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

// The lines a terminal shows after `bytes`: a carriage return goes back to
// the start of the line, ESC [ K clears from there to its end, and every
// other byte overwrites the one under the cursor.
std::vector<std::string> screen_of(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size()) {
                line[column] = bytes[i];
            } else {
                line.push_back(bytes[i]);
            }
            ++column;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string number = "[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?";
const char* const block_sizes[] = {"128", "64", "32", "16", "8", "4"};
const char* const terse_sizes[] = {"134217728", "67108864", "33554432", "16777216", "8388608", "4194304"};

struct layout {
    std::vector<std::string> labels;
    bool terse = false;
    bool full = false;
};

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex("[.*+?()\\[\\]{}|^$\\\\]"), "\\$&");
}

// Checks a whole report line by line: banner, six size blocks, and in each
// block the expected methods in order, with a mean or a ten-value listing.
void expect_report(const std::string& text, const layout& want, const std::string& threads) {
    const std::vector<std::string> lines = lines_of(text);
    std::size_t i = 0;
    auto next = [&]() -> std::string { return i < lines.size() ? lines[i++] : std::string("<end of report>"); };
    if (want.terse) {
        EXPECT_EQ(next(), threads + " 12");
    } else {
        EXPECT_EQ(next(), "Ostrivane, OpenMP max threads: " + threads);
        EXPECT_EQ(next(), " rounds: 12");
    }
    // Ten times and nothing more, whatever the share of the core.
    const std::regex listing("(" + number + ", ){9}" + number);
    for (int block = 0; block < 6; ++block) {
        SCOPED_TRACE(block_sizes[block]);
        EXPECT_EQ(next(), want.terse ? std::string(terse_sizes[block])
                                     : std::string(" string size: ") + block_sizes[block] + "Mb");
        for (const std::string& label : want.labels) {
            const std::string prefix = want.terse ? "" : label + ":\t";
            if (want.full) {
                EXPECT_EQ(next(), prefix);
                const std::string times = next();
                EXPECT_TRUE(std::regex_match(times, listing)) << "line: " << times;
                EXPECT_EQ(next(), "");
            } else {
                const std::string line = next();
                EXPECT_TRUE(std::regex_match(line, std::regex(escaped(prefix) + number))) << "line: " << line;
            }
        }
        EXPECT_EQ(next(), "");
        if (!want.terse && block < 5) {
            EXPECT_EQ(next(), "");  // the next header's leading newline
        }
    }
    EXPECT_EQ(i, lines.size()) << "trailing lines";
    EXPECT_TRUE(!text.empty() && text.back() == '\n');
    EXPECT_EQ(text.find("failed"), std::string::npos);
}

// The labels of method lists, in order.
template <class... Lists>
std::vector<std::string> labels_of() {
    std::vector<std::string> labels;
    ostrivane::for_each_method(ostrivane::joined_methods<Lists...>{},
                               [&]<ostrivane::counting_method M>() { labels.emplace_back(M::label()); });
    return labels;
}

const std::vector<std::string> default_labels = labels_of<ostrivane::always_methods>();
const std::vector<std::string> all_labels = labels_of<ostrivane::always_methods, ostrivane::atomic_methods>();
const std::vector<std::string> all_and_fast_labels = labels_of<ostrivane::always_methods, ostrivane::atomic_methods, ostrivane::fast_methods>();

struct program_case {
    const char* name;
    std::vector<std::string> arguments;
    environment variables;
    layout want;
    std::string threads;  // the banner's thread count; empty: this process's
    std::string err = "";  // what standard error says
};

void PrintTo(const program_case& c, std::ostream* out) { *out << c.name; }

class real_run : public testing::TestWithParam<program_case> {};

TEST_P(real_run, has_the_documented_layout_and_no_failed_round) {
    const program_case& c = GetParam();
    const bool atomic_rows = std::find(c.arguments.begin(), c.arguments.end(), "/atomic") != c.arguments.end();
    run_result r = run({.arguments = c.arguments, .variables = c.variables, .one_cpu = atomic_rows});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first short rounds on a busy machine may foresee a long run and
    // say so ahead; a test of its own checks that line.
    r.err = std::regex_replace(r.err, std::regex("ostrivane: this run takes about [^\n]*\n"), "");
    EXPECT_EQ(r.err, c.err);
    expect_report(r.out, c.want, c.threads.empty() ? std::to_string(omp_get_max_threads()) : c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    program, real_run,
    testing::Values(
        program_case{"default", {}, {}, {default_labels}, ""},
        program_case{"atomic_full", {"/full", "/atomic"}, {}, {all_labels, false, true}, ""},
        // Ignored, as before, but a mistyped switch is said.
        program_case{"terse_unknown_switches", {"/terse", "/Full", "extra"}, {{"OMP_NUM_THREADS", "3"}},
                     {default_labels, true}, "3", "ostrivane: ignored \"/Full\" (did you mean /full?)\n"},
        program_case{"one_thread", {"/terse"}, {{"OMP_NUM_THREADS", "1"}}, {default_labels, true}, "1"},
        program_case{"dynamic_teams", {"/terse", "/atomic"}, {{"OMP_DYNAMIC", "true"}}, {all_labels, true}, ""},
        program_case{"fast_rows", {"/fast", "/atomic"}, {}, {all_and_fast_labels}, ""},
        program_case{"thread_limit", {"/terse", "/atomic"}, {{"OMP_THREAD_LIMIT", "2"}}, {all_labels, true}, ""}),
    [](const testing::TestParamInfo<program_case>& info) { return std::string(info.param.name); });

TEST(program, csv_run_with_a_shape_has_one_record_per_round) {
    // Without /atomic: on skewed data every thread fights over counter 0, and
    // the atomic rows alone take many minutes.
    const run_result r = run({.arguments = {"/csv", "/data:skewed"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u + 6 * default_labels.size() * 12);
    EXPECT_EQ(lines[0], "size_bytes,method,threads,data,round,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,iterations\r");
    const std::regex record("[0-9]+,([a-z0-9:/ ]+),([0-9]+),skewed,([1-9]|1[0-2])," + number + ",true," + number + ",(" + number + ")?,(" + number + ")?,(true|false)?,[0-9]+\r");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
        // The threads that counted: the runtime's team for a method on every thread.
        const bool everywhere = m[1].str().starts_with("parallel/");
        EXPECT_EQ(m[2].str(), everywhere ? std::to_string(omp_get_max_threads()) : "1") << lines[i];
    }
    EXPECT_EQ(lines[1].rfind("134217728," + default_labels.front() + ",", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back().rfind("4194304," + default_labels.back() + ",", 0), 0u) << lines.back();
}

TEST(program, an_unknown_data_shape_runs_nothing) {
    const run_result r = run({.arguments = {"/data:gaussian"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err).size(), 1u);
    EXPECT_NE(r.err.find("uniform, skewed, constant"), std::string::npos) << r.err;
}

bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(program, a_buffer_that_cannot_be_allocated_ends_the_run_with_one_line) {
    if (under_address_sanitizer()) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    // Room for the program, not for a 128 MiB buffer.
    const run_result r = run({.arguments = {"/terse"}, .variables = {}, .out = stdout_kind::file, .address_space = rlim_t{96} << 20});
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("134217728"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out.rfind("134217728\n"), r.out.size() - 10) << "what was written before stays";
}

TEST(program, a_report_that_cannot_be_written_is_not_a_success) {
    for (stdout_kind kind : {stdout_kind::dev_full, stdout_kind::closed}) {
        const run_result r = run({.arguments = {"/terse"}, .variables = {}, .out = kind});
        EXPECT_EQ(r.signal, 0);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    const run_result piped = run({.arguments = {"/terse"}, .variables = {}, .out = stdout_kind::closed_pipe});
    EXPECT_TRUE(piped.signal == SIGPIPE || (piped.signal == 0 && piped.status != 0 && piped.status != -1))
        << "status " << piped.status << " signal " << piped.signal;
}

TEST(program, standard_descriptors_closed_at_start_stay_closed_to_what_it_opens) {
    // Closed at the start, standard input must not become the signal pipe
    // (polled then as the data, for ever), nor standard output take the
    // report's place in it.
    const struct {
        std::vector<std::string> arguments;
        stdout_kind out;
        int status;
        std::string err;  // its start, the whole of one line
    } cases[] = {
        {{"/sizes:1", "/methods:sse3", "/file:-"}, stdout_kind::file, 2, "ostrivane: "},
        {{"/sizes:1", "/methods:sse3"}, stdout_kind::closed, 1, "ostrivane: cannot write the report to standard output"},
    };
    for (const auto& c : cases) {
        const run_result r = run({.arguments = c.arguments, .out = c.out, .input = "", .kill_after_ms = 20'000});
        EXPECT_EQ(r.signal, 0) << testing::PrintToString(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(run_command_line, an_unknown_shape_is_one_line_naming_the_shapes_and_status_2) {
    std::ostringstream out, err;
    const std::vector<std::string> arguments{"/terse", "/data:noise"};
    EXPECT_EQ(ostrivane::run_command_line(arguments, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "ostrivane: unknown data shape \"noise\"; known shapes: uniform, skewed, constant\n");
}

TEST(program, a_data_file_that_gives_no_data_is_one_line_and_status_2) {
    const std::string empty = temp_path("empty");
    { std::ofstream touch(empty); }
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string line;  // what the one line on standard error says
    } cases[] = {
        {{"/file:/nonexistent/data.bin"}, "/dev/null",
         "ostrivane: cannot use \"/nonexistent/data.bin\" as data: No such file or directory"},
        {{"/csv", "/file:/tmp"}, "/dev/null", "ostrivane: cannot use \"/tmp\" as data: is a directory"},
        {{"/file:" + empty}, "/dev/null", "ostrivane: cannot use \"" + empty + "\" as data: is empty"},
        {{"/file:-"}, empty, "ostrivane: cannot use standard input as data: is empty"},
        {{"/file:/proc/self/mem"}, "/dev/null", "ostrivane: cannot use \"/proc/self/mem\" as data: Input/output error"},
        {{"/file:/nonexistent/a\nb\x1b[2J"}, "/dev/null",
         "ostrivane: cannot use \"/nonexistent/a\\x0ab\\x1b[2J\" as data: No such file or directory"},
        {{"/file:"}, "/dev/null", "ostrivane: /file: needs the path of a file, or - for standard input"},
        {{"/file:a", "/data:skewed"}, "/dev/null", "ostrivane: /file: and /data: both choose the data; give one of them"},
        {{"/file:a", "/file:b"}, "/dev/null", "ostrivane: more than one data file given; choose one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const run_result r = run({.arguments = c.arguments, .input = c.input});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line + "\n");
    }
    std::remove(empty.c_str());
}

TEST(program, sizes_file_times_the_file_at_its_own_size_and_the_banner_says_it_repeats) {
    const std::string path = temp_path("5000");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 5000; ++i) out.put(static_cast<char>(i * 7));
    }
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string out;  // the report's start
    } cases[] = {
        {{"/file:" + path, "/sizes:file,8K", "/methods:sse3"}, "/dev/null",
         "Ostrivane, OpenMP max threads: 1\n rounds: 12\n data: " + path +
             " (5000 bytes; repeated to fill each larger buffer)\n string size: 8Kb\nsse3:\t"},
        {{"/file:" + path, "/sizes:file", "/methods:sse3"}, "/dev/null",
         "Ostrivane, OpenMP max threads: 1\n rounds: 12\n data: " + path + " (5000 bytes)\n string size: 5000 bytes\nsse3:\t"},
        {{"/file:-", "/sizes:file,1K", "/methods:sse3"}, path,
         "Ostrivane, OpenMP max threads: 1\n rounds: 12\n data: standard input (5000 bytes)\n string size: 5000 bytes\nsse3:\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const run_result r = run({.arguments = c.arguments, .variables = {{"OMP_NUM_THREADS", "1"}}, .input = c.input});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    }
    // The JSON states the size and the repeat; its rows are named by their bytes.
    const run_result j = run({.arguments = {"/json", "/file:" + path, "/sizes:file,8K", "/methods:sse3"},
                              .variables = {{"OMP_NUM_THREADS", "1"}}});
    ASSERT_EQ(j.status, 0) << j.err;
    const nlohmann::json doc = nlohmann::json::parse(j.out);
    EXPECT_EQ(doc.at("context").at("ostrivane_data_bytes"), 5000);
    EXPECT_EQ(doc.at("context").at("ostrivane_data_repeats"), true);
    EXPECT_EQ(doc.at("benchmarks").at(0).at("name"), "sse3/8192");
    EXPECT_EQ(doc.at("benchmarks").back().at("run_name"), "sse3/5000");
    // Without a file there is no size to take.
    const run_result none = run({.arguments = {"/sizes:file"}});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "ostrivane: /sizes:file needs /file:PATH, the data whose size it is\n");
    EXPECT_EQ(none.out, "");
    std::remove(path.c_str());
}

TEST(program, a_data_file_larger_than_memory_allows_ends_the_run_with_the_allocation_line) {
    if (under_address_sanitizer()) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    // 512 MiB that take no disk: the run would read 13 x 128 MiB of it at most,
    // and the address space allows less.
    const std::string big = temp_path("big");
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(ftruncate(fd, off_t{512} << 20), 0);
        close(fd);
    }
    const run_result r = run({.arguments = {"/terse", "/file:" + big}, .address_space = rlim_t{256} << 20});
    std::remove(big.c_str());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ostrivane: cannot allocate a buffer of 536870912 bytes\n");
}

TEST(program, help_and_version_run_nothing) {
    for (const char* h : {"/help", "--help", "-h"}) {
        const run_result r = run({.arguments = {"/atomic", h}});
        EXPECT_EQ(r.status, 0) << h;
        EXPECT_EQ(r.out, ostrivane::usage_text()) << h;
        EXPECT_EQ(r.err, "");
    }
    const run_result v = run({.arguments = {"--version"}});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("ostrivane [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
    // Every switch of the table has its line in the usage text, its names
    // first, and no line names a switch the table lacks.
    const std::string usage = ostrivane::usage_text();
    std::size_t switch_lines = 0;
    for (const ostrivane::command_switch& s : ostrivane::command_switches()) {
        std::string names = "\n  " + std::string(s.name) + std::string(s.value_name);
        for (const std::string_view alias : s.aliases)
            if (!alias.empty()) names += ", " + std::string(alias);
        EXPECT_NE(usage.find(names + " "), std::string::npos) << s.name;
        ++switch_lines;
    }
    const std::vector<std::string> lines = lines_of(usage);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("  /") || l.starts_with("  -"); }),
              static_cast<std::ptrdiff_t>(switch_lines));
}

TEST(program, a_bad_list_is_one_line_and_status_2) {
    for (const char* bad : {"/threads:0", "/threads:1,,4", "/sizes:5000", "/methods:sse4", "/threads:4097"}) {
        const run_result r = run({.arguments = {"/csv", bad}});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
}

TEST(program, the_threads_column_is_the_team_that_really_counted) {
    // Teams of 1 and 3 asked for, at most 2 allowed: the records say 1 and 2.
    const run_result r = run({.arguments = {"/csv", "/threads:1,3", "/methods:sse3,parallel/sse3", "/sizes:1"},
                              .variables = {{"OMP_THREAD_LIMIT", "2"}}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u + 2 * 2 * 12);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const bool second_team = i > 2 * 12, everywhere = lines[i].find(",parallel/sse3,") != std::string::npos;
        const std::string threads = everywhere && second_team ? "2" : "1";
        EXPECT_EQ(lines[i].rfind("1048576," + std::string(everywhere ? "parallel/sse3," : "sse3,") + threads + ",", 0), 0u)
            << lines[i];
    }
}

TEST(program, a_terminal_on_standard_error_shows_the_progress_and_is_cleared) {
    const run_setup plan{.arguments = {"/terse", "/threads:1,2", "/methods:sse3", "/sizes:2,1"}};
    run_setup on_terminal = plan;
    on_terminal.err_on_terminal = true;
    const run_result shown = run(on_terminal);
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("\033[K1 thread, 2 MiB, sse3, round 1 of 12, 0:0"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("2 threads, 1 MiB, sse3, round 12 of 12"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("left"), std::string::npos) << "an estimate once a size is done";
    EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << "the line is cleared at the end";
    const run_result quiet = run(plan);
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // Standard output is the same either way, but for the times.
    const std::regex time("[0-9]+\\.[0-9]+(e[-+][0-9]+)?\n");
    EXPECT_EQ(std::regex_replace(quiet.out, time, "T\n"), std::regex_replace(shown.out, time, "T\n"));
    EXPECT_EQ(std::regex_replace(quiet.out, time, "T\n"), "1 12\n2097152\nT\n\n1048576\nT\n\n2 12\n2097152\nT\n\n1048576\nT\n\n");
}

}  // namespace

namespace {

TEST(program, a_terminal_that_shows_the_report_too_shows_it_whole) {
    // The progress line would write over the report's half-written lines.
    const run_result r = run({.arguments = {"/threads:1,2", "/methods:sse3,parallel/sse3", "/sizes:2,1"},
                              .out = stdout_kind::terminal,
                              .err_on_terminal = true});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> screen = screen_of(r.err);
    std::vector<std::string> want;
    for (const char* team : {"1", "2"}) {
        want.insert(want.end(), {std::string("Ostrivane, OpenMP max threads: ") + team, " rounds: 12"});
        want.insert(want.end(), {" string size: 2Mb", "sse3:\tT", "parallel/sse3:\tT", "", ""});
        want.insert(want.end(), {" string size: 1Mb", "sse3:\tT", "parallel/sse3:\tT", ""});
    }
    std::vector<std::string> shown;
    for (const std::string& line : screen) shown.push_back(std::regex_replace(line, std::regex("\t" + number + "$"), "\tT"));
    EXPECT_EQ(shown, want) << r.err;
}

TEST(program, a_team_the_runtime_cannot_have_is_one_line_naming_OMP_NUM_THREADS_and_status_2) {
    for (const char* threads : {"4294967296", "2147483648", "4097", "4097,2"}) {
        const run_result r = run({.arguments = {"/sizes:1", "/methods:sse3"}, .variables = {{"OMP_NUM_THREADS", threads}}});
        EXPECT_EQ(r.signal, 0) << threads;
        EXPECT_EQ(r.status, 2) << threads;
        EXPECT_EQ(r.out, "") << threads;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("ostrivane: OMP_NUM_THREADS gives a team of ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(" threads; it must be 1 to 4096\n")) << r.err;
    }
}

TEST(program, a_kernel_variable_naming_no_kernel_the_cpu_runs_is_one_line_and_status_2) {
    for (const char* name : {"avx9", "AVX2", "neon-ish", " sse2"}) {
        const run_result r =
            run({.arguments = {"/sizes:1", "/methods:fast"}, .variables = {{"OSTRIVANE_KERNEL", name}}});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("ostrivane: OSTRIVANE_KERNEL names no kernel \"")) << r.err;
    }
    // A kernel that runs here is used, and the JSON context names it.
    const run_result r = run({.arguments = {"/sizes:1", "/methods:fast", "/json"},
                              .variables = {{"OSTRIVANE_KERNEL", "scalar"}}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["context"]["ostrivane_instruction_set"], "scalar");
}

TEST(program, a_stream_larger_than_memory_is_refused_before_it_is_read) {
    // 13 buffers of 2047 MiB from a stream without end: more than this machine holds.
    const run_result r = run({.arguments = {"/file:/dev/zero", "/sizes:2047"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("ostrivane: cannot use \"/dev/zero\" as data: the run would hold up to "
                                                   "41855483904 bytes of it, and only [0-9]+ bytes of memory are left for it\n")))
        << r.err;
}

}  // namespace

namespace {

struct stop_case {
    const char* name;
    const char* format;  // the switch, or "" for text
    int signal;
};

void PrintTo(const stop_case& c, std::ostream* out) { *out << c.name; }

class stopped_run : public testing::TestWithParam<stop_case> {};

// What a run of reference and sequential at 32 and 16 MiB writes when a
// signal arrives during its second size block: the whole first block, then
// only rounds that were done, every record whole.
TEST_P(stopped_run, writes_the_rounds_done_whole_and_exits_with_128_plus_the_signal) {
    const stop_case& c = GetParam();
    std::vector<std::string> arguments{"/sizes:32,16", "/methods:reference,sequential"};
    if (*c.format != '\0') arguments.emplace_back(c.format);
    const run_result r = run({.arguments = arguments,
                              .err_on_terminal = true,
                              .stop_when_shown = "16 MiB, reference, round 2 of 12",
                              .stop_signal = c.signal});
    ASSERT_EQ(r.signal, 0);
    ASSERT_EQ(r.status, 128 + c.signal) << r.err;
    EXPECT_NE(r.err.find("ostrivane: stopped by SIG" + std::string(sigabbrev_np(c.signal)) +
                         "; the report holds the rounds that were done"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(!r.out.empty() && r.out.back() == '\n') << "the last line is whole: " << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    const std::string format = c.format;
    std::size_t rounds_done = 0;
    if (format == "/csv") {
        ASSERT_EQ(lines[0], "size_bytes,method,threads,data,round,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,iterations\r");
        // The cycles per byte, where the clock was measured; the core share
        // where the cores were probed.
        const std::regex record("(33554432|16777216),(reference|sequential),1,uniform,([1-9]|1[0-2])," + number + ",true," +
                                number + ",(" + number + ")?,(" + number + ")?,(true|false)?,[0-9]+\r");
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], record)) << lines[i];
        rounds_done = lines.size() - 1;
    } else if (format == "/json") {
        const nlohmann::json doc = nlohmann::json::parse(r.out);  // throws unless complete
        EXPECT_EQ(doc.at("context").at("interrupted"), true);
        for (const nlohmann::json& b : doc.at("benchmarks")) {
            if (b.at("run_type") != "iteration") continue;
            EXPECT_EQ(b.at("verified"), true) << b.dump();
            ++rounds_done;
        }
    } else {
        // The first block whole, then the second up to the line the stop cut.
        ASSERT_GE(lines.size(), 8u) << r.out;
        EXPECT_EQ(lines[2], " string size: 32Mb");
        EXPECT_TRUE(std::regex_match(lines[3], std::regex("reference:\t" + number))) << lines[3];
        EXPECT_TRUE(std::regex_match(lines[4], std::regex("sequential:\t" + number))) << lines[4];
        EXPECT_EQ(lines[7], " string size: 16Mb");
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("(reference|sequential):\t(" + number + "|interrupted)")))
            << lines.back();
        rounds_done = 2 * 12 + 1;  // the text shows no rounds; the block counts
    }
    // The first block's 24 rounds and at least the round that was shown, not all.
    EXPECT_GT(rounds_done, 24u);
    EXPECT_LT(rounds_done, 48u);
}

INSTANTIATE_TEST_SUITE_P(program, stopped_run,
                         testing::Values(stop_case{"text_sigint", "", SIGINT}, stop_case{"csv_sigint", "/csv", SIGINT},
                                         stop_case{"json_sigint", "/json", SIGINT},
                                         stop_case{"text_sigterm", "", SIGTERM}, stop_case{"csv_sigterm", "/csv", SIGTERM},
                                         stop_case{"json_sigterm", "/json", SIGTERM},
                                         // A hang-up, as when the terminal or ssh session closes.
                                         stop_case{"text_sighup", "", SIGHUP}, stop_case{"json_sighup", "/json", SIGHUP}),
                         [](const testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

TEST(program, a_second_signal_ends_the_run_at_once) {
    // Rounds of half a second, so that the second signal comes while the
    // first waits for the count to end.
    const run_result r = run({.arguments = {"/sizes:512", "/methods:reference"},
                              .err_on_terminal = true,
                              .stop_when_shown = "512 MiB, reference, round 1 of 12",
                              .stop_signal = SIGINT,
                              .stop_count = 2});
    EXPECT_EQ(r.signal, SIGINT) << "status " << r.status << ": " << r.err;
}

TEST(program, a_long_run_says_about_how_long_before_its_first_count) {
    // Tens of minutes on any machine: the shared-counter rows at four sizes
    // near 2 GiB. Ended as soon as the line shows, by a second signal.
    const run_result r = run({.arguments = {"/sizes:2047,2000,1900,1800", "/atomic"},
                              .err_on_terminal = true,
                              .stop_when_shown = "keeps what was measured",
                              .stop_signal = SIGINT,
                              .stop_count = 2});
    // Stopped whole by the first signal where no round was under way yet, or
    // at once by the second.
    EXPECT_TRUE(r.signal == SIGINT || (r.signal == 0 && r.status == 128 + SIGINT)) << r.status << ": " << r.err;
    // First on the terminal, before any status line (drawn after a round).
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^ostrivane: this run takes about ([0-9]+ minutes|[0-9.]+ hours) "
                                                     "\\(by one short round of each method\\); Ctrl-C stops it and "
                                                     "keeps what was measured\r?\n")))
        << r.err;
}

// Data that never comes: a FIFO nobody opens for writing, and standard input
// from a pipe whose writer stays and says nothing. A request to stop ends the
// wait, as it ends a run.
TEST(program, a_request_to_stop_ends_a_wait_for_data_that_never_comes) {
    const std::string fifo = temp_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        run_setup setup;
    } cases[] = {
        {"FIFO without a writer", {.arguments = {"/file:" + fifo, "/sizes:1"}, .stop_signal = SIGINT, .stop_after_ms = 500}},
        {"standard input left open",
         {.arguments = {"/file:-", "/sizes:1"}, .stop_signal = SIGTERM, .stop_after_ms = 500, .input_left_open = true}},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.setup);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.status, 128 + c.setup.stop_signal) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, "ostrivane: stopped by SIG" + std::string(sigabbrev_np(c.setup.stop_signal)) +
                             " while reading the data; nothing was measured\n")
            << c.name;
    }
    std::remove(fifo.c_str());
}

}  // namespace

namespace {

TEST(program, a_repeated_run_reports_every_process_in_every_format) {
    const std::vector<std::string> plan{"/repeat:3", "/sizes:1", "/methods:sse3,parallel/sse3"};
    std::vector<std::string> csv = plan;
    csv.emplace_back("/csv");
    const run_result r = run({.arguments = csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u + 2 * 3 * 12);
    EXPECT_EQ(lines[0], "size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,iterations\r");
    const std::regex record("1048576,(sse3|parallel/sse3),[0-9]+,uniform,([1-9]|1[0-2]),([1-3])," + number + ",true," +
                            number + ",(" + number + ")?,(" + number + ")?,(true|false)?,[0-9]+\r");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
        // Row by row, then process by process.
        EXPECT_EQ(m[3].str(), std::to_string((i - 1) / 12 % 3 + 1)) << lines[i];
    }
    const run_result text = run({.arguments = plan});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> shown = lines_of(text.out);
    ASSERT_EQ(shown.size(), 8u) << text.out;
    EXPECT_EQ(shown[0], "Ostrivane, OpenMP max threads: " + std::to_string(omp_get_max_threads()));
    EXPECT_EQ(shown[1], " rounds: 12");
    EXPECT_EQ(shown[2], " processes: 3");
    // A pair that waited for the scheduler would be named after the others.
    EXPECT_TRUE(std::regex_match(shown[3], std::regex(" round trip: [0-9]+ to [0-9]+ ns, median [0-9]+ ns"
                                                      "(; [0-9]+ pairs? waited for the scheduler, up to [0-9]+ ns)?")))
        << shown[3];
    EXPECT_EQ(shown[4], " string size: 1Mb");
    EXPECT_TRUE(std::regex_match(shown[5], std::regex("sse3:\t" + number + "( unstable)?"))) << shown[5];
    EXPECT_TRUE(std::regex_match(shown[6], std::regex("parallel/sse3:\t" + number + "( unstable)?"))) << shown[6];
    EXPECT_EQ(shown[7], "");
}

TEST(program, a_repeated_run_names_round_trips_that_waited_for_the_scheduler_apart) {
    // The whole team on one CPU: every trip of every pair waits for a
    // scheduler slice, which is no distance between CPUs.
    if (omp_get_max_threads() < 2) GTEST_SKIP() << "a team of one has no pairs";
    const run_result r = run({.arguments = {"/repeat:2", "/sizes:1", "/methods:sse3", "/json"}, .one_cpu = true});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json trips = nlohmann::json::parse(r.out).at("context").at("ostrivane_round_trip_ns");
    EXPECT_TRUE(trips.at("min").is_null()) << trips.dump();
    EXPECT_TRUE(trips.at("median").is_null()) << trips.dump();
    EXPECT_EQ(trips.at("outliers").size(), 2u * (omp_get_max_threads() - 1)) << trips.dump();
}

TEST(program, a_process_that_fails_fails_the_repeated_run_in_one_line_of_its_own) {
    if (under_address_sanitizer()) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    // Room for the program, not for a 128 MiB buffer: the first process fails.
    const run_result r = run({.arguments = {"/repeat:2", "/methods:sse3"}, .address_space = rlim_t{96} << 20});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The process's own line (the runtime's or the program's) comes first.
    EXPECT_TRUE(r.err.ends_with("\nostrivane: process 1 of 2 ended with status 1; the report holds 0 processes\n")) << r.err;
}

TEST(program, a_repeated_run_cut_short_gives_the_cut_row_no_figure) {
    for (const std::string format : {"", "/json"}) {
        std::vector<std::string> arguments{"/repeat:3", "/sizes:64", "/methods:reference,sse3"};
        if (!format.empty()) arguments.push_back(format);
        // The first process's progress line, on the terminal they share.
        const run_result r = run({.arguments = arguments,
                                  .err_on_terminal = true,
                                  .stop_when_shown = "64 MiB, sse3, round 2 of 12",
                                  .stop_signal = SIGINT});
        ASSERT_EQ(r.signal, 0) << format;
        EXPECT_EQ(r.status, 130) << format << r.err;
        if (format.empty()) {
            const std::vector<std::string> lines = lines_of(r.out);
            ASSERT_EQ(lines.size(), 8u) << r.out;
            EXPECT_EQ(lines[2], " processes: 1");
            EXPECT_TRUE(std::regex_match(lines[5], std::regex("reference:\t" + number))) << lines[5];
            EXPECT_EQ(lines[6], "sse3:\tinterrupted");
            continue;
        }
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        EXPECT_EQ(doc.at("context").at("interrupted"), true);
        std::map<std::string, int> aggregates, iterations;
        for (const nlohmann::json& b : doc.at("benchmarks"))
            ++(b.at("run_type") == "aggregate" ? aggregates : iterations)[b.at("run_name")];
        EXPECT_EQ(aggregates, (std::map<std::string, int>{{"reference/67108864", 5}})) << "none for the cut row";
        EXPECT_EQ(iterations["reference/67108864"], 12);
        EXPECT_GE(iterations["sse3/67108864"], 2);
        EXPECT_LT(iterations["sse3/67108864"], 12);
    }
}

TEST(program, a_repeated_run_counts_the_bytes_it_began_with_or_says_the_file_changed) {
    // The same file for every process; then one that each process reads as
    // its own (its number, its memory), as a file replaced between them is.
    const std::string data = temp_path("repeat-data");
    std::ofstream(data) << std::string(5000, 'x') << std::string(3000, 'y');
    const run_result same = run({.arguments = {"/repeat:2", "/sizes:file", "/methods:sse3", "/file:" + data}});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find(" processes: 2"), std::string::npos) << same.out;
    std::remove(data.c_str());
    for (const char* sizes : {"/sizes:1", "/sizes:file"}) {
        const run_result r = run({.arguments = {"/repeat:3", sizes, "/methods:sse3", "/file:/proc/self/stat"}});
        EXPECT_EQ(r.status, 1) << sizes;
        EXPECT_EQ(r.out, "") << sizes;
        EXPECT_EQ(r.err, "ostrivane: process 1 of 3 read other bytes than the run began with: /file:/proc/self/stat "
                         "changed; the report holds 0 processes\n")
            << sizes;
    }
}

TEST(program, a_repeated_run_refuses_any_name_of_standard_input) {
    const std::string data = temp_path("stdin-data");
    std::ofstream(data) << std::string(4096, 'x');
    for (const char* name : {"/file:-", "/file:/dev/stdin", "/file:/proc/self/fd/0"}) {
        const run_result r = run({.arguments = {"/repeat:2", "/sizes:1", name}, .input = data});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "ostrivane: /repeat: cannot read standard input once for every process; give a file\n")
            << name;
        EXPECT_EQ(r.out, "") << name;
    }
    std::remove(data.c_str());
}

// The pids of the children of process `pid`.
std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

// Whether `pid` still runs (a zombie that waits to be reaped does not).
bool still_runs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

TEST(program, no_process_of_a_repeated_run_outlives_its_parent) {
    for (const int sig : {SIGKILL, SIGHUP, SIGQUIT}) {
        const pid_t parent = fork();
        if (parent == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(OSTRIVANE_EXECUTABLE, OSTRIVANE_EXECUTABLE, "/repeat:3", "/csv", "/sizes:64", "/methods:reference",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::vector<pid_t> children;
        for (int wait = 0; wait < 500 && children.empty(); ++wait) {
            usleep(10'000);
            children = children_of(parent);
        }
        ASSERT_EQ(children.size(), 1u) << "the first process of the run";
        kill(parent, sig);
        // However the parent takes the signal, once it has ended its child runs no more.
        waitpid(parent, nullptr, 0);
        bool gone = false;
        for (int wait = 0; wait < 300 && !gone; ++wait) {
            gone = !still_runs(children[0]);
            if (!gone) usleep(10'000);
        }
        EXPECT_TRUE(gone) << "the child still runs after signal " << sig << " to its parent";
        if (!gone) kill(children[0], SIGKILL);
    }
}

}  // namespace
