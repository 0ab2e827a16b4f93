#pragma once
// Which rows of the run order a plan runs.

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "counters/method_list.hpp"
#include "driver/run_plan.hpp"
#include "parallel/run_order.hpp"

namespace ostrivane {

// The rows of a run: the lists the switches turn on, or under "/methods:"
// the named rows of every list, in run order either way.
template <class Always, class Atomic, class Fast>
class chosen_methods {
public:
    explicit chosen_methods(const run_plan& plan)
        : lists_{{true, plan.with_atomic || !plan.methods.empty(), plan.with_fast || !plan.methods.empty()}},
          only_(plan.methods) {}

    template <class F>
    void for_each(F&& f) const {
        lists_.for_each([&]<counting_method M>() {
            if (only_.empty() || std::find(only_.begin(), only_.end(), M::label()) != only_.end())
                f.template operator()<M>();
        });
    }

private:
    method_selection<Always, Atomic, Fast> lists_;
    const std::vector<std::string>& only_;
};

// Whether M is a method of `List`.
template <counting_method M, class List>
inline constexpr bool listed_in = false;
template <counting_method M, counting_method... L>
inline constexpr bool listed_in<M, method_list<L...>> = (std::is_same_v<M, L> || ...);

}  // namespace ostrivane
