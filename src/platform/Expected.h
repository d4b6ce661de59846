#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace zembra {

// Wraps the error of a failed operation so that Expected<T, E> can be built from it unambiguously.
template <typename E> struct Unexpected {
    E error;
};

template <typename E> Unexpected<std::decay_t<E>> unexpected(E&& e)
{
    return { std::forward<E>(e) };
}

// A value or a typed error. Small stand-in for std::expected, which this compiler does not have yet.
// Discarding one drops its error unseen, so the compiler refuses that.
template <typename T, typename E> class [[nodiscard]] Expected {
public:
    Expected(const T& value)
        : m_data(std::in_place_index<0>, value)
    {
    }
    Expected(T&& value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    template <typename G>
    Expected(Unexpected<G> e)
        : m_data(std::in_place_index<1>, E(std::move(e.error)))
    {
    }

    bool hasValue() const { return m_data.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(m_data); }
    const E& error() const& { return std::get<1>(m_data); }

private:
    std::variant<T, E> m_data;
};

// Success or a typed error, for operations without a result value.
template <typename E> class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> e)
        : m_error(E(std::move(e.error)))
    {
    }

    bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const E& error() const { return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace zembra
