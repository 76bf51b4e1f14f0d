#pragma once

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
};

} // namespace quorvane
