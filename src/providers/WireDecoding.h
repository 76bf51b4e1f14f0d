#pragma once

#include "records/Json.h"

#include <concepts>

namespace quorvane {

// Records that are only ever read from a provider's answers, never written: they offer
// `static T fromJson(const QJsonValue&, const QString& path)` and no toJson. They decode with
// the same rules as every stored record (missing or null optional keys read as absent, a value
// of the wrong type refuses the whole document), and inside lists and other records.
template<class T>
concept DecodeOnlyRecord = !json::JsonRecord<T> && requires(const QJsonValue& value, const QString& path) {
    {
        T::fromJson(value, path)
    } -> std::same_as<T>;
};

namespace json {

template<DecodeOnlyRecord T>
struct Coding<T> {
    static T decode(const QJsonValue& value, const QString& path) { return T::fromJson(value, path); }
};

} // namespace json
} // namespace quorvane
