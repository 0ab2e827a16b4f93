#pragma once
// A kernel family's one list of kernels: each kernel's name, the target its
// unit is compiled for (kernel_target.hpp) and its function. The family's
// dispatch, its choice of kernel and its tests all read this table, so a
// kernel is its unit plus one line in it (and its unit in CMake), and a kernel
// the family lacks cannot be asked for: a forced kernel is an index into the
// table, checked at compile time, and find() says at run time that a name has
// none.

#include <array>
#include <cstddef>
#include <string_view>

#include "library/instruction_set.hpp"

namespace ostrivane {

template <class Function>
struct kernel {
    // The set's name, or for a second kernel of one set, the set's name and
    // what sets the kernel apart ("avx2-4tables").
    std::string_view name;
    // The features its unit is built for, read from the same target string.
    cpu_features features;
    Function* run;

    consteval kernel(std::string_view kernel_name, std::string_view target, Function* function)
        : name(kernel_name), features(features_of(target)), run(function) {}

    // Whether this CPU runs it.
    bool runs_here() const noexcept { return cpu_runs(features); }
};

// Kernels from the narrowest to the widest set.
template <class Function, std::size_t N>
struct kernel_table {
    std::array<kernel<Function>, N> kernels;

    static constexpr std::size_t size() noexcept { return N; }
    constexpr const kernel<Function>& operator[](std::size_t i) const noexcept { return kernels[i]; }
    constexpr auto begin() const noexcept { return kernels.begin(); }
    constexpr auto end() const noexcept { return kernels.end(); }

    // The kernel of that name, or null where the family has none.
    constexpr const kernel<Function>* find(std::string_view name) const noexcept {
        for (const kernel<Function>& k : kernels)
            if (k.name == name) return &k;
        return nullptr;
    }

    // The widest kernel this CPU runs (the first is baseline and always runs).
    const kernel<Function>& widest_supported() const noexcept {
        for (std::size_t i = N; i-- > 1;)
            if (kernels[i].runs_here()) return kernels[i];
        return kernels[0];
    }
};

template <class Function, class... More>
kernel_table(kernel<Function>, More...) -> kernel_table<Function, 1 + sizeof...(More)>;

}  // namespace ostrivane
