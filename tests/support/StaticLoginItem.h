#pragma once

#include "platform/LoginItemRegistering.h"

namespace quorvane::testing {

// A login item that is always registered and ignores every request: for windows that show the
// launch-at-login choice without testing it.
class StaticLoginItem : public LoginItemRegistering {
public:
    Status status() const override { return Status::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

} // namespace quorvane::testing
