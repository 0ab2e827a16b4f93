#pragma once
// A reference to any callable with one signature, for the length of a call:
// a pointer to the callable and one to a function that calls it. Taking a
// callback by this one type, and not as a parameter of a template, compiles
// the function that takes it once for every caller.

#include <memory>
#include <type_traits>
#include <utility>

namespace ostrivane {

template <class Signature>
class function_ref;

template <class R, class... Args>
class function_ref<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, function_ref> && std::is_invocable_r_v<R, F&, Args...>)
    function_ref(F&& f) noexcept  // converts implicitly, as the callable it refers to would be passed
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace ostrivane
