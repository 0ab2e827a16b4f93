#pragma once
// Lists of counting methods, known at compile time, and a run's choice of them.

#include <array>
#include <cstddef>
#include <type_traits>

#include "counters/counting_method.hpp"

namespace ostrivane {

template <counting_method... M>
struct method_list {};

// Calls f.template operator()<M>() for every method M of the list, in order.
template <counting_method... M, class F>
void for_each_method(method_list<M...>, F&& f) {
    (f.template operator()<M>(), ...);
}

namespace method_list_detail {
template <class... Lists>
struct join;
template <>
struct join<> {
    using type = method_list<>;
};
template <counting_method... M>
struct join<method_list<M...>> {
    using type = method_list<M...>;
};
template <counting_method... A, counting_method... B, class... Rest>
struct join<method_list<A...>, method_list<B...>, Rest...> {
    using type = typename join<method_list<A..., B...>, Rest...>::type;
};

template <template <class> class Keep, class List>
struct filter;
template <template <class> class Keep, counting_method... M>
struct filter<Keep, method_list<M...>> {
    template <class T>
    using one = std::conditional_t<Keep<T>::value, method_list<T>, method_list<>>;
    using type = typename join<one<M>...>::type;
};

template <template <class...> class To, class List>
struct rebind;
template <template <class...> class To, counting_method... M>
struct rebind<To, method_list<M...>> {
    using type = To<M...>;
};
}  // namespace method_list_detail

// The methods of every list, in order.
template <class... Lists>
using joined_methods = typename method_list_detail::join<Lists...>::type;

// The methods M of List for which Keep<M>::value holds, in order.
template <template <class> class Keep, class List>
using methods_where = typename method_list_detail::filter<Keep, List>::type;

// To<M...> for the methods of List (a test framework's type list, say).
template <template <class...> class To, class List>
using methods_as = typename method_list_detail::rebind<To, List>::type;

// The rows of one run: method lists in run order, each on or off.
template <class... Lists>
struct method_selection {
    std::array<bool, sizeof...(Lists)> chosen{};

    // Calls f.template operator()<M>() for every method of the chosen lists, in order.
    template <class F>
    void for_each(F&& f) const {
        std::size_t i = 0;
        ((chosen[i++] ? for_each_method(Lists{}, f) : void()), ...);
    }
};

}  // namespace ostrivane
