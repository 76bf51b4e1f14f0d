#pragma once

#include "records/Error.h"
#include "records/Json.h"
#include "records/PersistenceReadFailure.h"

#include <array>
#include <utility>

namespace quorvane {

// Which store a read failure belongs to.
enum class PersistenceComponent { settings, exclusions, delivery };

template<>
struct EnumCases<PersistenceComponent> {
    static constexpr std::array cases = {
        std::pair{PersistenceComponent::settings, "settings"},
        std::pair{PersistenceComponent::exclusions, "exclusions"},
        std::pair{PersistenceComponent::delivery, "delivery"},
    };
};

// One store whose stored value cannot be read, as reported to the user and by the scheduler.
class PersistenceIssue : public Error {
public:
    PersistenceComponent component;
    PersistenceReadFailure failure;

    PersistenceIssue(PersistenceComponent component, PersistenceReadFailure failure)
        : component(component), failure(std::move(failure))
    {
    }

    QString debugDescription() const override;

    bool operator==(const PersistenceIssue&) const = default;
    friend size_t qHash(const PersistenceIssue& value, size_t seed = 0)
    {
        return qHashMulti(seed, static_cast<int>(value.component), value.failure);
    }
};

} // namespace quorvane
