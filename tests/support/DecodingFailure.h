#pragma once

#include "records/Json.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::testing {

// The error with which a JSON text is refused as a whole, or nothing when it reads.
template<class T>
std::optional<JsonDecodingError> decodingFailure(const char* text)
{
    try {
        (void)json::decodeFromBytes<T>(QByteArray(text));
        return std::nullopt;
    } catch (const JsonDecodingError& error) {
        return error;
    }
}

inline std::string kindName(JsonDecodingError::Kind kind)
{
    switch (kind) {
    case JsonDecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case JsonDecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case JsonDecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case JsonDecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    return "?";
}

// A refused document, its error's kind and the path of the key at fault.
struct RefusedDocument {
    const char* name;
    const char* json;
    JsonDecodingError::Kind kind;
    const char* codingPath;
};

template<class T>
void expectRefused(const RefusedDocument& refused)
{
    const auto failure = decodingFailure<T>(refused.json);
    if (!failure) {
        ADD_FAILURE() << refused.name << ": read although it should be refused: " << refused.json;
        return;
    }
    EXPECT_EQ(kindName(failure->kind()), kindName(refused.kind)) << refused.name;
    EXPECT_EQ(failure->codingPath().toStdString(), refused.codingPath) << refused.name;
}

} // namespace quorvane::testing
