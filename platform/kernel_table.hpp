#pragma once
// A kernel family's one list of kernels: which instruction sets it has and
// the function for each. The family's dispatch, its choice of kernel and its
// tests all read this table, so a kernel is its unit plus one line here, and
// a set the family lacks cannot be asked for: at compile time through
// kernel_for, at run time find() says so.

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/instruction_set.hpp"

namespace ostrivane {

template <class Function>
struct kernel {
    instruction_set set;
    Function* run;

    std::string_view name() const noexcept { return instruction_set_name(set); }
};

// Kernels from the narrowest to the widest set.
template <class Function, std::size_t N>
struct kernel_table {
    std::array<kernel<Function>, N> kernels;

    static constexpr std::size_t size() noexcept { return N; }
    constexpr const kernel<Function>& operator[](std::size_t i) const noexcept { return kernels[i]; }
    constexpr auto begin() const noexcept { return kernels.begin(); }
    constexpr auto end() const noexcept { return kernels.end(); }

    // The family's kernel for `set`, or null where it has none.
    constexpr const kernel<Function>* find(instruction_set set) const noexcept {
        for (const kernel<Function>& k : kernels)
            if (k.set == set) return &k;
        return nullptr;
    }
    constexpr const kernel<Function>* find(std::string_view name) const noexcept {
        for (const kernel<Function>& k : kernels)
            if (instruction_set_name(k.set) == name) return &k;
        return nullptr;
    }
    constexpr bool has(instruction_set set) const noexcept { return find(set) != nullptr; }

    // The widest kernel this CPU runs (the first is baseline and always runs).
    const kernel<Function>& widest_supported() const noexcept {
        for (std::size_t i = N; i-- > 1;)
            if (instruction_set_supported(kernels[i].set)) return kernels[i];
        return kernels[0];
    }
};

template <class Function, class... More>
kernel_table(kernel<Function>, More...) -> kernel_table<Function, 1 + sizeof...(More)>;

// Table's kernel for Set, which the family must have.
template <const auto& Table, instruction_set Set>
constexpr const auto& kernel_for() noexcept {
    static_assert(Table.has(Set), "this kernel family has no kernel for that instruction set");
    return *Table.find(Set);
}

}  // namespace ostrivane
