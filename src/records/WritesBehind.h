#pragma once

#include <functional>
#include <utility>

namespace quorvane {

// A store that, once its stored value was read, takes the changes the alerts depend on into
// memory at once and writes them to the file when it can take them: another program holding the
// file, a full or failing disk delay the write, never the change. Memory is what the running
// program goes by; a program that ends before the write leaves the file as the last write did.
class WritesBehind {
public:
    virtual ~WritesBehind() = default;

    // Whether a change waits to be written.
    virtual bool hasUnwrittenChanges() const = 0;
    // Writes the newest value when a change waits; throws PersistenceStoreError while the file
    // still cannot take it, and the change waits on.
    virtual void writeUnwrittenChanges() = 0;

    // What runs each time a change is taken into memory to be written later, as it is made: who
    // brings such changes to the file follows them from then on.
    void setOnUnwrittenChange(std::function<void()> handler) { m_onUnwrittenChange = std::move(handler); }

protected:
    void tellUnwrittenChange() const
    {
        if (m_onUnwrittenChange)
            m_onUnwrittenChange();
    }

private:
    std::function<void()> m_onUnwrittenChange;
};

} // namespace quorvane
