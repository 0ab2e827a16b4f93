#pragma once
// How the reports name the data of a run.

#include <string>

namespace ostrivane {

struct data_naming {
    std::string data;         // as the text banner names it
    std::string data_column;  // as the CSV's data column and the JSON context name it
    bool data_named = false;  // whether the text banner names it (not for the default)
};

}  // namespace ostrivane
