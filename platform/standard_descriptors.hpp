#pragma once
// Standard input, output and error that were closed when the program
// started stay closed in effect, but their numbers stay taken.

namespace ostrivane {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, against its
// direction (standard input for writing, output and error for reading), so
// that a read or write there fails as on a closed descriptor, while no file
// or pipe the program opens later takes the number: a signal pipe on 0 would
// be polled as the data, a report file on 1 written with the report. Called
// first in main(), before anything opens a file.
void hold_closed_standard_descriptors() noexcept;

}  // namespace ostrivane
