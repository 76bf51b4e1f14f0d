/*
 * Gives gtest readable printouts of persistence read states, read failures and store errors
 * through their debug descriptions. It also adds helpers that catch a thrown store error as a
 * value and that build or parse compact JSON, including a schemaVersion and payload envelope.
 */
#pragma once

#include "platform/InMemoryPreferenceStore.h"
#include "records/PersistenceIssue.h"
#include "records/PersistenceReadState.h"
#include "records/PersistenceStoreError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace quorvane {

// gtest finds PrintTo by argument-dependent lookup in the printed type's namespace, so these
// overloads must stay in quorvane for failure messages to show the description.
inline void PrintTo(const PersistenceReadState& state, std::ostream* out)
{
    *out << state.debugDescription().toStdString();
}

inline void PrintTo(const PersistenceReadFailure& failure, std::ostream* out)
{
    *out << failure.debugDescription().toStdString();
}

inline void PrintTo(const PersistenceStoreError& error, std::ostream* out)
{
    *out << error.debugDescription().toStdString();
}

namespace testing {

// The PersistenceStoreError a call throws, or nothing when it returns.
template<class Call>
std::optional<PersistenceStoreError> storeErrorOf(Call&& call)
{
    // Only PersistenceStoreError is caught; any other exception passes through to the test.
    try {
        call();
    } catch (const PersistenceStoreError& error) {
        return error;
    }
    return std::nullopt;
}

inline QByteArray jsonBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject jsonObjectOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

inline QByteArray envelope(qint64 version, const QJsonValue& payload)
{
    return jsonBytes(QJsonObject{{QStringLiteral("schemaVersion"), version}, {QStringLiteral("payload"), payload}});
}

} // namespace testing
} // namespace quorvane
