#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvane {

// The base of every error the program throws. Each component's error is a value type derived
// from it, with equality, so callers and tests compare errors by value. message() is the fixed
// English text shown to the user, or empty where the component has none.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override = default;

    virtual QString message() const { return {}; }

    // The base holds nothing to compare, so that each error can default its equality to its own fields.
    bool operator==(const Error&) const { return true; }

    // A short name of the error's type and case, for test failure output.
    virtual QString debugDescription() const { return message(); }

    const char* what() const noexcept override
    {
        try {
            m_what = debugDescription().toUtf8();
        } catch (...) {
            return "quorvane::Error";
        }
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};

} // namespace quorvane
