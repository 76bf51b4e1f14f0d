/*
 * Each record's equality and hash come from folding its fields through Equivalence, whose
 * specializations choose a rule for each field type. Texts use text::equivalent and text::hash,
 * optionals and lists go element by element, and enums use their underlying value. Everything else
 * uses its own operator== and qHash. Nested types resolve recursively, so a std::optional<QString>
 * field compares its texts by equivalence.
 */
#pragma once

#include "records/Text.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <tuple>
#include <type_traits>

namespace quorvane {

// Field-wise equality and hashing for value records whose texts compare by canonical
// equivalence. A record writes `return fieldsEquivalent(std::tie(a...), std::tie(b...));`.
template<class T, class = void>
struct Equivalence {
    static bool equal(const T& a, const T& b) { return a == b; }
    static size_t hash(const T& value, size_t seed)
    {
        // Qt's overloads for built-in types, plus the records' own found by argument lookup.
        using ::qHash;
        return qHash(value, seed);
    }
};

template<>
struct Equivalence<QString> {
    static bool equal(const QString& a, const QString& b) { return text::equivalent(a, b); }
    static size_t hash(const QString& value, size_t seed) { return text::hash(value, seed); }
};

template<class T>
struct Equivalence<std::optional<T>> {
    static bool equal(const std::optional<T>& a, const std::optional<T>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        // Two empty optionals count as equal; the values themselves are compared only when both
        // hold one.
        return !a || Equivalence<T>::equal(*a, *b);
    }
    static size_t hash(const std::optional<T>& value, size_t seed)
    {
        // An empty optional hashes like the integer 0, while a present value hashes under an
        // altered seed, so the two cases start from different seeds.
        return value ? Equivalence<T>::hash(*value, seed ^ 0x9e3779b9u) : ::qHash(0, seed);
    }
};

template<class T>
struct Equivalence<QList<T>> {
    static bool equal(const QList<T>& a, const QList<T>& b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!Equivalence<T>::equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    static size_t hash(const QList<T>& value, size_t seed)
    {
        for (const auto& element : value)
            seed = Equivalence<T>::hash(element, seed) * 31u + 7u;
        return seed;
    }
};

template<class T>
struct Equivalence<T, std::enable_if_t<std::is_enum_v<T>>> {
    static bool equal(T a, T b) { return a == b; }
    static size_t hash(T value, size_t seed) { return ::qHash(static_cast<std::underlying_type_t<T>>(value), seed); }
};

template<class T>
bool equivalent(const T& a, const T& b)
{
    return Equivalence<T>::equal(a, b);
}

template<class... A>
bool fieldsEquivalent(const std::tuple<const A&...>& a, const std::tuple<const A&...>& b)
{
    return [&]<size_t... I>(std::index_sequence<I...>) {
        // The && fold stops at the first field that differs.
        return (Equivalence<std::remove_cvref_t<A>>::equal(std::get<I>(a), std::get<I>(b)) && ...);
    }(std::index_sequence_for<A...>{});
}

template<class... A>
size_t hashFields(size_t seed, const A&... fields)
{
    ((seed = Equivalence<std::remove_cvref_t<A>>::hash(fields, seed) * 1099511628211ull + 0x9e3779b97f4a7c15ull), ...);
    return seed;
}

} // namespace quorvane
