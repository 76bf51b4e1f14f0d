#pragma once

namespace quorvane {

// Brings the instance that already runs to the front.
class ExistingApplicationActivating {
public:
    virtual ~ExistingApplicationActivating() = default;

    // Whether a running instance answered the request.
    virtual bool activateExisting() = 0;
};

} // namespace quorvane
